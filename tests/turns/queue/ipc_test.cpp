/*
 * Calls the turn queue commands by name with JSON arguments and checks the JSON that comes back
 * and the log file behind it. The fixture sets up the queue on its own harness before each test;
 * the calls then go through harness.call, whose reply has an ok flag and a value that is either
 * the answer or the error text. Refused calls must leave memory and file as they were, and the
 * last test sends many calls at once and reads the result back from disk.
 */
#include <gtest/gtest.h>

#include <future>
#include <set>

#include "support/command_harness.hpp"
#include "support/files.hpp"
#include "turns/queue/manager.hpp"
#include "turns/queue/setup.hpp"

namespace tarn::turns::queue {
namespace {

namespace fs = std::filesystem;
using tarn::testing::CommandHarness;

class TurnQueueIpc : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(manage_turn_queue(harness.app())); }

    // Where the store writes each change.
    fs::path store() const { return harness.data_dir() / kChangeLogFileName; }

    CommandHarness harness;
};

// One call with a single fault. The key is the argument the error must name, which is the missing
// or wrong one.
struct BadCall {
    const char* name;
    const char* command;
    Json arguments;
    const char* key;
};

// TestWithParam would bring in a second ::testing::Test beside the one from TurnQueueIpc, so only
// the parameter interface is added.
class TurnQueueIpcRefuses : public TurnQueueIpc, public ::testing::WithParamInterface<BadCall> {};

// Malformed arguments are refused before the command runs: nothing is created or written.
TEST_P(TurnQueueIpcRefuses, MalformedArgumentsWithTheRegistryError) {
    const auto& bad = GetParam();
    const auto reply = harness.call(bad.command, bad.arguments);
    ASSERT_FALSE(reply.ok);
    ASSERT_TRUE(reply.value.is_string());
    const std::string prefix =
        std::string("invalid args `") + bad.key + "` for command `" + bad.command + "`: ";
    EXPECT_TRUE(reply.value.get<std::string>().starts_with(prefix)) << reply.value;
    EXPECT_EQ(harness.call("turn_queue_snapshots", Json::object()).value, Json::array());
    EXPECT_FALSE(fs::exists(store()));
}

// A submission with all its required arguments; the submit rows change, add or remove one key, so
// that the refusal can come from that key alone.
const Json kBase = {{"conversationId", "c"}, {"content", "hi"}, {"mode", "queue"}};

// Works on a copy, so the shared base stays whole for the other rows. A discarded value removes
// the key, while null is set like any other value, which keeps a missing argument apart from a
// null one.
Json with(const Json& base, const std::string& key, const Json& value) {
    Json changed = base;
    if (value.is_discarded()) {
        changed.erase(key);
    } else {
        changed[key] = value;
    }
    return changed;
}

const Json kRemove = Json(Json::value_t::discarded);

// Mode names are matched by case, so "QUEUE" is refused where "queue" is taken. The metadata array
// needs its four places, as sent in the test below; three are refused even though two of them are
// null.
INSTANTIATE_TEST_SUITE_P(
    Table, TurnQueueIpcRefuses,
    ::testing::Values(
        BadCall{"NoConversation", "turn_queue_submit", with(kBase, "conversationId", kRemove),
                "conversationId"},
        BadCall{"ConversationNotText", "turn_queue_submit", with(kBase, "conversationId", 5),
                "conversationId"},
        BadCall{"ContentNull", "turn_queue_submit", with(kBase, "content", nullptr), "content"},
        BadCall{"ModeUnknown", "turn_queue_submit", with(kBase, "mode", "QUEUE"), "mode"},
        BadCall{"ModeMissing", "turn_queue_submit", with(kBase, "mode", kRemove), "mode"},
        BadCall{"MetadataWithoutKind", "turn_queue_submit",
                with(kBase, "metadata", {{"sessionId", "s"}}), "metadata"},
        BadCall{"MetadataShortArray", "turn_queue_submit",
                with(kBase, "metadata", Json::array({"goal", nullptr, nullptr})), "metadata"},
        BadCall{"MetadataText", "turn_queue_submit", with(kBase, "metadata", "goal"), "metadata"},
        BadCall{"AttachmentsNotAList", "turn_queue_submit",
                with(kBase, "attachments", {{"id", "att_1"}}), "attachments"},
        BadCall{"BeginWithoutTurn", "turn_queue_begin", Json{{"conversationId", "c"}}, "turnId"},
        BadCall{"PromoteBadMode", "turn_queue_promote",
                Json{{"conversationId", "c"}, {"itemId", "i"}, {"mode", "push"}}, "mode"},
        BadCall{"UpdateContentList", "turn_queue_update",
                Json{{"conversationId", "c"}, {"itemId", "i"}, {"content", Json::array()}},
                "content"},
        BadCall{"PeekWithoutConversation", "turn_queue_peek", Json::object(), "conversationId"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TurnQueueIpc, AnswersInTheirJsonForms) {
    // No turn is running, so a steer has nothing to join and is accepted as a queued prompt. The
    // metadata comes as an array, in the order kind, sessionId, goalCreatedAt, goal, and goes back
    // as an object with those names.
    auto submitted = harness.call("turn_queue_submit",
                                  {{"conversationId", "c"},
                                   {"content", "  hello \n"},
                                   {"mode", "steer"},
                                   {"metadata", Json::array({"goal", "s-1", nullptr, "ship"})}});
    ASSERT_TRUE(submitted.ok) << submitted.value;
    EXPECT_EQ(submitted.value["accepted_mode"], "queue");
    EXPECT_EQ(submitted.value["should_abort"], false);
    const Json item = submitted.value["queued_item"];
    EXPECT_EQ(item["content"], "hello");
    EXPECT_EQ(item["metadata"], Json({{"kind", "goal"},
                                      {"sessionId", "s-1"},
                                      {"goalCreatedAt", nullptr},
                                      {"goal", "ship"}}));
    EXPECT_EQ(harness.call("turn_queue_peek", {{"conversationId", "c"}}).value, item);
    // A conversation with nothing in it answers null with no error, and the peek does not create
    // it: the list of snapshots below still has one entry.
    EXPECT_TRUE(harness.call("turn_queue_peek", {{"conversationId", "other"}}).value.is_null());

    const auto begun = harness.call("turn_queue_begin", {{"conversationId", "c"}, {"turnId", "t"}});
    EXPECT_EQ(begun.value["active_turn_id"], "t");
    const auto refused =
        harness.call("turn_queue_begin", {{"conversationId", "c"}, {"turnId", "u"}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "This chat already has a running turn.");

    // With "t" running, the same mode now makes a pending steer, which the drain hands over;
    // "hello" stays in the queue and is not part of it.
    harness.call(
        "turn_queue_submit",
        {{"conversationId", "c"}, {"content", "steer"}, {"mode", "steer"}, {"metadata", nullptr}});
    const auto drained =
        harness.call("turn_queue_drain_steers", {{"conversationId", "c"}, {"turnId", "t"}});
    ASSERT_TRUE(drained.ok);
    ASSERT_TRUE(drained.value.is_array());
    ASSERT_EQ(drained.value.size(), 1u);
    EXPECT_EQ(drained.value[0]["content"], "steer");
    // Null metadata counts as none: the key is left out of the answer.
    EXPECT_FALSE(drained.value[0].contains("metadata"));

    const Json notes = {{"id", "att_1"}, {"filename", "notes.md"}};
    const auto attached =
        harness.call("turn_queue_submit", {{"conversationId", "c"},
                                           {"content", "read"},
                                           {"mode", "queue"},
                                           {"metadata", nullptr},
                                           {"attachments", Json::array({notes})}});
    ASSERT_TRUE(attached.ok) << attached.value;
    EXPECT_EQ(attached.value["queued_item"]["attachments"], Json::array({notes}));
    EXPECT_FALSE(submitted.value["queued_item"].contains("attachments"));

    const auto all = harness.call("turn_queue_snapshots", Json::object());
    ASSERT_EQ(all.value.size(), 1u);
    EXPECT_EQ(all.value[0], harness.call("turn_queue_snapshot", {{"conversationId", "c"}}).value);
    EXPECT_TRUE(fs::exists(store()));
}

// A prompt past the size bound is refused whole: the store keeps what it had and the queue goes
// on. Ten attachment records and a long prompt stay well inside the bound.
TEST_F(TurnQueueIpc, APromptOverTheSizeBoundIsRefusedAndNothingIsStored) {
    // Each record is somewhat under 3 KB as JSON, so ten of them with 512 KiB of text come to a
    // little over half of the 1 MiB bound.
    const Json record = {{"id", "att_1"},
                         {"kind", "text"},
                         {"source", "paste"},
                         {"filename", std::string(200, 'n') + ".md"},
                         {"sizeBytes", 52428800},
                         {"storagePath", "/home/u/.local/share/vesk-tarn/" + std::string(300, 'p')},
                         {"metadata", {{"text", {{"preview", std::string(2000, 'v')}}}}}};
    const auto kept =
        harness.call("turn_queue_submit",
                     {{"conversationId", "c"},
                      {"content", std::string(512 * 1024, 'k')},
                      {"mode", "queue"},
                      {"attachments", Json::array({record, record, record, record, record, record,
                                                   record, record, record, record})}});
    ASSERT_TRUE(kept.ok) << kept.value.dump().substr(0, 200);
    const std::string item_id = kept.value["queued_item"]["id"];
    const std::string stored = tarn::testing::read_file(store());
    const Json snapshot = harness.call("turn_queue_snapshot", {{"conversationId", "c"}}).value;

    const std::string too_long(1024 * 1024 + 1, 'x');
    // The first row has a short text, so its attachment alone takes it over: 600,000 sevens with
    // commas are about 1.2 million bytes of JSON. The others, one byte too long, cover a steer, a
    // conversation not seen before and an update of the stored item.
    const Json refused[][2] = {
        {"turn_queue_submit",
         {{"conversationId", "c"},
          {"content", "numbers"},
          {"mode", "queue"},
          {"attachments", Json::array({Json(std::vector<int>(600'000, 7))})}}},
        {"turn_queue_submit", {{"conversationId", "c"}, {"content", too_long}, {"mode", "steer"}}},
        {"turn_queue_submit",
         {{"conversationId", "new"}, {"content", too_long}, {"mode", "queue"}}},
        {"turn_queue_update",
         {{"conversationId", "c"}, {"itemId", item_id}, {"content", too_long}}},
    };
    for (const auto& [command, arguments] : refused) {
        const auto reply = harness.call(command.get<std::string>(), arguments);
        EXPECT_FALSE(reply.ok) << command;
        EXPECT_EQ(reply.value, "Prompt is too large to queue: at most 1 MiB with its attachments.");
    }
    EXPECT_EQ(tarn::testing::read_file(store()), stored);
    EXPECT_EQ(harness.call("turn_queue_snapshot", {{"conversationId", "c"}}).value, snapshot);
    // The refused submission to "new" did not create that conversation.
    EXPECT_EQ(harness.call("turn_queue_snapshots", Json::object()).value.size(), 1U);

    const auto next = harness.call(
        "turn_queue_submit", {{"conversationId", "c"}, {"content", "next"}, {"mode", "queue"}});
    ASSERT_TRUE(next.ok) << next.value;
    EXPECT_EQ(next.value["snapshot"]["queued"].size(), 2U);
}

// Commands from many tasks at once are applied one after another: none is lost, in memory or in
// the file.
TEST_F(TurnQueueIpc, ConcurrentSubmissionsAreAllKept) {
    constexpr int kCalls = 48;
    std::vector<std::future<CommandHarness::Reply>> replies;
    for (int i = 0; i < kCalls; ++i) {
        // std::launch::async runs each call as if on its own thread; the default policy could put
        // calls off until get() and run them one by one. The loop variable is captured by value
        // because it changes while the threads run.
        replies.push_back(std::async(std::launch::async, [this, i] {
            return harness.call("turn_queue_submit", {{"conversationId", i % 2 ? "odd" : "even"},
                                                      {"content", std::to_string(i)},
                                                      {"mode", "queue"}});
        }));
    }
    // get() waits for each call, so the reads below see the state after the last one.
    for (auto& reply : replies) {
        EXPECT_TRUE(reply.get().ok);
    }
    // Each call has its own number as content, so 48 different texts mean that none was lost. A
    // set would hide a doubled item; the count of items read back from disk below would not.
    std::set<std::string> seen;
    for (const auto& snapshot : harness.call("turn_queue_snapshots", Json::object()).value) {
        for (const auto& item : snapshot["queued"]) {
            seen.insert(item["content"].get<std::string>());
        }
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kCalls));

    // Opening a second manager reads the files anew, without the memory of the first. As a start
    // also rewrites them, this comes after the last command.
    auto reloaded = TurnQueueManager::open(harness.data_dir());
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(reloaded->core().snapshot("odd").queued.size() +
                  reloaded->core().snapshot("even").queued.size(),
              static_cast<std::size_t>(kCalls));
}

} // namespace
} // namespace tarn::turns::queue
