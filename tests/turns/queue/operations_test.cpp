/*
 * Plays short command sequences against a turn queue stored in a fresh folder and checks both
 * memory and disk along the way. A row of the table holds steps written as text; run turns a step
 * into one call on the queue and shrinks the answer to a short string the row can compare. A
 * refused step must leave memory, files and events as they were, while an accepted one must send
 * exactly one event. Steps in a row build on each other, but rows share nothing, as each gets its
 * own fixture. A separate test blocks the log to show which drains write.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "queue_fixture.hpp"
#include "turns/queue/store_file.hpp"

namespace tarn::turns::queue {
namespace {

using testing::contents;
using testing::file_text;
using testing::QueueFixture;

const std::string kConversation = "c";

// One command. `arg` is the prompt, the turn id, or the content of the item acted on ("old>new"
// for update). `expect` is the error text for a refusal, or else the answer in short form:
// "<accepted mode>[ item][ abort]" for submit and promote, "drained:<contents>" for drain.
struct Step {
    std::string op;
    std::string arg;
    std::string expect;
    bool fails = false;
};

// An empty answer means the text is not compared: ok("queue", "B") asks for success alone.
Step ok(std::string op, std::string arg, std::string answer = "") {
    return {std::move(op), std::move(arg), std::move(answer), false};
}
Step refused(std::string op, std::string arg, std::string message) {
    return {std::move(op), std::move(arg), std::move(message), true};
}

// The defaults describe an idle, empty conversation, so a row names just what differs: {{"A"}} is
// one queued item, no steers, no turn and no interrupt request. Lists run from front to back.
struct Expected {
    std::vector<std::string> queued = {};
    std::vector<std::string> steers = {};
    std::optional<std::string> active = std::nullopt;
    bool interrupt = false;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    Expected after;
};

// Goes through the JSON writer, so the table compares the same words that callers of the JSON form
// see.
std::string mode_text(TurnInputMode mode) {
    return json::write(mode).get<std::string>();
}

// An interrupt submitted while idle gives "interrupt item abort". A steer accepted during a turn
// has no queued item and gives plain "steer".
std::string short_form(const TurnQueueSubmitResult& result) {
    return mode_text(result.accepted_mode) + (result.queued_item ? " item" : "") +
           (result.should_abort ? " abort" : "");
}

// The id of the item whose content is `text`; an id that names nothing when there is none.
std::string id_of(const TurnQueueManager& manager, const std::string& text) {
    // Both lists are searched, the queue first, so items in one row need distinct contents.
    // Searching both lets a row pass a queued item's real id to cancel and show that the queue
    // stays untouched.
    const auto snapshot = manager.core().snapshot(kConversation);
    for (const auto* list : {&snapshot.queued, &snapshot.pending_steers}) {
        for (const auto& item : *list) {
            if (item.content == text) {
                return item.id;
            }
        }
    }
    // Answering a made-up id instead of failing here lets the step reach the operation, whose own
    // reply to an unknown item is what the row checks.
    return "no-such-item-" + text;
}

// Runs one step; answers the short form of its answer, or its error.
Result<std::string> run(QueueFixture& fixture, const Step& step) {
    auto& manager = fixture.manager();
    const auto listener = fixture.listener();
    const auto& op = step.op;
    const auto& arg = step.arg;
    auto as_short = [](const auto& result) -> Result<std::string> {
        if (!result) {
            return fail(result.error());
        }
        return short_form(*result);
    };
    // Drops the value and keeps success or error, so steps that use this must leave their expected
    // answer empty.
    auto as_empty = [](const auto& result) -> Result<std::string> {
        if (!result) {
            return fail(result.error());
        }
        return std::string();
    };
    if (op == "queue" || op == "steer" || op == "interrupt") {
        const auto mode = *json::read<TurnInputMode>(Json(op));
        return as_short(
            turn_queue_submit(manager, listener, kConversation, arg, mode, std::nullopt));
    }
    if (op.starts_with("promote-")) {
        // "promote-" is 8 characters long, so "promote-steer" leaves "steer". The result is
        // dereferenced unchecked, so the rest of the word must be a valid mode.
        const auto mode = *json::read<TurnInputMode>(Json(op.substr(8)));
        return as_short(
            turn_queue_promote(manager, listener, kConversation, id_of(manager, arg), mode));
    }
    if (op == "begin") {
        return as_empty(turn_queue_begin(manager, listener, kConversation, arg));
    }
    if (op == "finish") {
        return as_empty(turn_queue_finish(manager, listener, kConversation, arg));
    }
    if (op == "drain") {
        auto drained = turn_queue_drain_steers(manager, listener, kConversation, arg);
        if (!drained) {
            return fail(drained.error());
        }
        // The prefix keeps the answer non-empty even when nothing was drained, so a row can expect
        // "drained:" and still have it compared.
        return fmt::format("drained:{}", fmt::join(contents(*drained), ","));
    }
    if (op == "ack") {
        return as_empty(turn_queue_ack(manager, listener, kConversation, id_of(manager, arg)));
    }
    if (op == "delete") {
        return as_empty(turn_queue_delete(manager, listener, kConversation, id_of(manager, arg)));
    }
    if (op == "cancel") {
        return as_empty(
            turn_queue_cancel_steer(manager, listener, kConversation, id_of(manager, arg)));
    }
    if (op == "update") {
        // The first '>' splits the text: "A>  A2 \n" looks up "A" and passes "  A2 \n" on
        // untrimmed, leaving the trimming to the operation under test.
        const auto split = arg.find('>');
        return as_empty(turn_queue_update(manager, listener, kConversation,
                                          id_of(manager, arg.substr(0, split)),
                                          arg.substr(split + 1)));
    }
    return fail("unknown step " + op);
}

// The last braces of a row follow the field order of Expected: queue, steers, active turn,
// interrupt request. Some rows pin the order of checks: promoting the unknown "X" to steer while
// idle must report the missing item, not the missing turn. Others pin the merge order: with Q1 and
// Q2 queued and S1 and S2 pending, finish must give S1, S2, Q1, Q2.
const std::vector<Case> kCases = {
    {"queue appends at the back", {ok("queue", "A", "queue item"), ok("queue", "B")}, {{"A", "B"}}},
    {"content is trimmed", {ok("queue", " \n A\u3000\t")}, {{"A"}}},
    {"blank prompt is refused", {refused("queue", " \r\n\t", "Prompt cannot be empty.")}, {}},
    {"steer while idle is queued",
     {ok("queue", "A"), ok("steer", "S", "queue item")},
     {{"A", "S"}}},
    {"steer while running waits for the turn",
     {ok("begin", "T1"), ok("queue", "A"), ok("steer", "S", "steer")},
     {{"A"}, {"S"}, "T1"}},
    {"interrupt while idle goes first and asks to abort",
     {ok("queue", "A"), ok("interrupt", "I", "interrupt item abort")},
     {{"I", "A"}, {}, std::nullopt, true}},
    {"a later interrupt goes before an earlier one",
     {ok("interrupt", "I1"), ok("interrupt", "I2")},
     {{"I2", "I1"}, {}, std::nullopt, true}},
    {"begin refuses a second turn",
     {ok("begin", "T1"), refused("begin", "T2", "This chat already has a running turn.")},
     {{}, {}, "T1"}},
    {"begin again drops steers and the interrupt request, not the interrupting item",
     {ok("begin", "T1"), ok("steer", "S"), ok("interrupt", "I"), ok("begin", "T1")},
     {{"I"}, {}, "T1"}},
    {"finish puts steers in front of the queue",
     {ok("queue", "Q1"), ok("queue", "Q2"), ok("begin", "T1"), ok("steer", "S1"), ok("steer", "S2"),
      ok("finish", "T1")},
     {{"S1", "S2", "Q1", "Q2"}}},
    {"finish puts steers before an interrupting item and clears the request",
     {ok("begin", "T1"), ok("steer", "S"), ok("interrupt", "I"), ok("finish", "T1")},
     {{"S", "I"}}},
    {"finish of another turn changes nothing",
     {ok("begin", "T1"), ok("steer", "S"), ok("finish", "T2")},
     {{}, {"S"}, "T1"}},
    {"drain hands over the steers once",
     {ok("begin", "T1"), ok("steer", "S1"), ok("steer", "S2"), ok("drain", "T1", "drained:S1,S2"),
      ok("drain", "T1", "drained:")},
     {{}, {}, "T1"}},
    {"drain of another turn takes nothing",
     {ok("begin", "T1"), ok("steer", "S"), ok("drain", "T2", "drained:")},
     {{}, {"S"}, "T1"}},
    {"ack removes the item", {ok("queue", "A"), ok("queue", "B"), ok("ack", "A")}, {{"B"}}},
    {"ack of an unknown item is no error", {ok("queue", "A"), ok("ack", "X")}, {{"A"}}},
    {"delete of an unknown item fails",
     {ok("queue", "A"), refused("delete", "X", "Queued prompt was not found.")},
     {{"A"}}},
    {"delete removes the item", {ok("queue", "A"), ok("queue", "B"), ok("delete", "B")}, {{"A"}}},
    {"cancel removes one steer",
     {ok("begin", "T1"), ok("steer", "S1"), ok("steer", "S2"), ok("cancel", "S1")},
     {{}, {"S2"}, "T1"}},
    {"cancel never touches the queue",
     {ok("queue", "A"), ok("begin", "T1"), ok("cancel", "A")},
     {{"A"}, {}, "T1"}},
    {"update replaces content in place",
     {ok("queue", "A"), ok("queue", "B"), ok("update", "A>  A2 \n")},
     {{"A2", "B"}}},
    {"update to a blank prompt is refused",
     {ok("queue", "A"), refused("update", "A> \n", "Prompt cannot be empty.")},
     {{"A"}}},
    {"update does not search the steers",
     {ok("begin", "T1"), ok("steer", "S"),
      refused("update", "S>new", "Queued prompt was not found.")},
     {{}, {"S"}, "T1"}},
    {"promote to queue is refused before the lookup",
     {refused("promote-queue", "X", "Queued prompts are already queued.")},
     {}},
    {"promote to steer while idle is refused",
     {ok("queue", "A"), refused("promote-steer", "A", "Nothing is running to steer.")},
     {{"A"}}},
    {"promote looks the item up before checking for a turn",
     {refused("promote-steer", "X", "Queued prompt was not found.")},
     {}},
    {"promote to steer while running",
     {ok("queue", "A"), ok("queue", "B"), ok("begin", "T1"), ok("promote-steer", "B", "steer")},
     {{"A"}, {"B"}, "T1"}},
    {"promote to interrupt",
     {ok("queue", "A"), ok("queue", "B"), ok("promote-interrupt", "B", "interrupt abort")},
     {{"B", "A"}, {}, std::nullopt, true}},
    {"acknowledging the interrupting item keeps the request",
     {ok("interrupt", "I"), ok("ack", "I")},
     {{}, {}, std::nullopt, true}},
};

class TurnQueueOperations : public ::testing::TestWithParam<Case> {};

TEST_P(TurnQueueOperations, SequenceEndsInExpectedSnapshot) {
    QueueFixture fixture;
    for (const auto& step : GetParam().steps) {
        // The assertions below are shared by the steps, so without this trace a failure would not
        // tell which step caused it.
        SCOPED_TRACE(fmt::format("{} {}", step.op, step.arg));
        const auto states_before = fixture.manager().core().snapshots();
        // A missing file reads as none and an empty one as "", so a refused step that merely
        // created a file would be noticed too.
        const auto file_before = file_text(fixture.file());
        const auto log_before = file_text(fixture.log_file());
        const auto events_before = fixture.events.size();

        const auto answer = run(fixture, step);

        if (step.fails) {
            // Ends the row at once, since later steps depend on the state this one should have
            // left.
            ASSERT_FALSE(answer.has_value());
            EXPECT_EQ(answer.error(), step.expect);
            // Nothing changed and nothing was told: no state created, no file written.
            EXPECT_EQ(fixture.manager().core().snapshots(), states_before);
            EXPECT_EQ(file_text(fixture.file()), file_before);
            EXPECT_EQ(file_text(fixture.log_file()), log_before);
            EXPECT_EQ(fixture.events.size(), events_before);
            continue;
        }
        ASSERT_TRUE(answer.has_value()) << answer.error();
        if (!step.expect.empty()) {
            EXPECT_EQ(*answer, step.expect);
        }
        const auto now = fixture.manager().core().snapshot(kConversation);
        // Holds for accepted steps that change nothing as well, such as ack of an unknown item or
        // finish of another turn. It must be an ASSERT, because back() on an empty list is
        // undefined.
        ASSERT_EQ(fixture.events.size(), events_before + 1);
        // The event must carry the state after the change, not the one before it.
        EXPECT_EQ(fixture.events.back(), now);
        if (step.op == "begin") {
            // Beginning a turn must leave the log text alone, also when it drops steers by
            // beginning the same turn again.
            EXPECT_EQ(file_text(fixture.log_file()), log_before);
        } else {
            // Both sides are rendered to text, so the store rebuilt from file and log must match
            // the one in memory completely.
            EXPECT_EQ(fixture.saved_on_disk(),
                      *render_store_file(fixture.manager().core().persisted()));
        }
    }
    const auto& expected = GetParam().after;
    const auto snapshot = fixture.manager().core().snapshot(kConversation);
    EXPECT_EQ(contents(snapshot.queued), expected.queued);
    EXPECT_EQ(contents(snapshot.pending_steers), expected.steers);
    // The count and the running flag are separate snapshot fields that could drift from the data
    // they sum up. A row expecting steers {"S"} and turn "T1" therefore also demands 1 and true.
    EXPECT_EQ(snapshot.pending_steer_count, expected.steers.size());
    EXPECT_EQ(snapshot.active_turn_id, expected.active);
    EXPECT_EQ(snapshot.is_running, expected.active.has_value());
    EXPECT_EQ(snapshot.interrupt_requested, expected.interrupt);
}

// A store that can no longer be written shows which drains write it: only one that took steers.
TEST(TurnQueueDrain, WritesTheStoreOnlyWhenItTakesSteers) {
    QueueFixture fixture;
    auto& manager = fixture.manager();
    const auto listener = fixture.listener();
    ASSERT_TRUE(turn_queue_begin(manager, listener, kConversation, "T1"));
    // A directory in the log's place makes opening it for writing fail. The file has to go first,
    // because create_directory does not replace one.
    std::filesystem::remove(fixture.log_file());
    std::filesystem::create_directory(fixture.log_file());

    auto nothing = turn_queue_drain_steers(manager, listener, kConversation, "T1");
    ASSERT_TRUE(nothing) << nothing.error();
    EXPECT_TRUE(nothing->empty());
    // A drain that takes nothing still reports the current state to the listener, though it writes
    // nothing.
    EXPECT_EQ(fixture.events.back(), manager.core().snapshot(kConversation));
    // T2 is not the running turn, so this drain must not need the log either.
    auto other_turn = turn_queue_drain_steers(manager, listener, kConversation, "T2");
    ASSERT_TRUE(other_turn) << other_turn.error();
    EXPECT_TRUE(other_turn->empty());

    // Clears the empty directory away so that the submit below can save its steer; the log is
    // blocked again afterwards.
    std::filesystem::remove(fixture.log_file());
    ASSERT_TRUE(turn_queue_submit(manager, listener, kConversation, "S", TurnInputMode::Steer,
                                  std::nullopt));
    std::filesystem::remove(fixture.log_file());
    std::filesystem::create_directory(fixture.log_file());
    auto refused = turn_queue_drain_steers(manager, listener, kConversation, "T1");
    ASSERT_FALSE(refused);
    // Just the start is compared, as the rest of the message may vary with the system.
    EXPECT_TRUE(refused.error().starts_with("Failed to save prompt queues: ")) << refused.error();
    // The steer is still pending after the failed save, so a later drain can hand it over.
    EXPECT_EQ(contents(manager.core().snapshot(kConversation).pending_steers),
              std::vector<std::string>{"S"});
}

// GoogleTest accepts letters, digits and underscores in these names and needs them unique, so two
// rows must differ in more than punctuation. "ack removes the item" becomes
// "ack_removes_the_item".
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    std::string name;
    for (const char c : std::string(info.param.name)) {
        // The cast matters because isalnum is undefined for negative values, which a plain char
        // may hold.
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Table, TurnQueueOperations, ::testing::ValuesIn(kCases), case_name);

} // namespace
} // namespace tarn::turns::queue
