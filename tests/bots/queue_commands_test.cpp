/*
 * Runs the commands that queue, hand out, finish, stop, fail and purge an agent's prompts, and
 * checks the answer, the stored record and the emitted events of each. A table drives the first
 * suite: every row gets its own harness and agent, replays its setup calls, then measures one
 * action against a snapshot taken just before it. The second suite sets the status through the
 * manager instead of a command, so the queue survives and can be checked while the agent is held
 * and after it is ready again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bots_harness.hpp"

namespace tarn::bots {
namespace {

// The agent's id can't be part of a row, because the agent is created only when the test body
// runs; the body copies the arguments and adds the id.
struct Call {
    const char* command;
    Json arguments; // "botId" is added
};

// Metadata that marks a prompt as a goal. Rows vary only the session, which the purge filter
// compares: a purge for "s" leaves a goal of session "t" in place.
Json goal(const char* session) {
    return {{"kind", "goal"}, {"sessionId", session}, {"goalCreatedAt", nullptr}, {"goal", "g"}};
}

// `extra` holds further top-level arguments, such as `metadata` or `conversationId`, which travel
// beside the prompt. It is taken by value, so adding the prompt leaves the caller's object alone;
// a "prompt" key already in it would be overwritten.
Call enqueue(const char* prompt, Json extra = Json::object()) {
    extra["prompt"] = prompt;
    return {"enqueue_bot_prompt", extra};
}

const Call kDequeue{"dequeue_bot_prompt", Json::object()};
// Ends the current turn without taking the next prompt: with "b" still waiting the agent stays
// "processing", but its `current_prompt` is null until the next dequeue.
const Call kComplete{"complete_bot_processing", Json::object()};
// Unlike a failure, a stop also empties the queue, which is why rows that stop an agent expect a
// length of 0 whatever was enqueued before.
const Call kStop{"stop_bot", Json::object()};
// The text must match the `last_error` that rows expect. Completing a turn makes a failed agent
// ready again but doesn't clear this text.
const Call kFail{"set_bot_error", {{"error", "send failed"}}};

// From a fresh host agent (ready, empty queue): the calls of `before`, then `action`, whose answer
// (without `queued_at`) and effect on the record and the events are checked.
struct QueueCase {
    // Becomes part of the GoogleTest name, so it must be unique in the table and made of letters,
    // digits and underscores only.
    const char* name;
    // Each of these calls has to succeed; their events are left out of the count.
    std::vector<Call> before;
    Call action;
    // Null both for commands that return nothing and for a dequeue that hands out no prompt; the
    // pending check gives a boolean and the purge the number removed.
    Json answer;
    const char* status;
    // Counts waiting prompts only. The one being processed has left the queue: after enqueuing "a"
    // and "b" and one dequeue, the length is 1.
    std::uint64_t queue_length;
    Json current_prompt;
    Json last_error;
    // Events of the action alone. Zero is a stronger claim than it looks, since the record's
    // `updated_at` must then be unchanged too.
    std::size_t events;
};

class BotQueue : public ::testing::TestWithParam<QueueCase> {};

TEST_P(BotQueue, AnswerStatusQueueAndEvents) {
    const auto& test = GetParam();
    BotsHarness bots;
    const std::string id = bots.create_host_bot();
    for (const auto& step : test.before) {
        // The row is const and shared, so the id goes into a copy.
        Json arguments = step.arguments;
        arguments["botId"] = id;
        bots.ok(step.command, arguments);
    }
    // Both snapshots must come after the setup calls and before the action; taken earlier, they
    // would charge the setup's events and timestamp changes to the action.
    const std::size_t events_before = bots.event_count();
    const Json before = bots.ok("get_bot", {{"botId", id}});

    Json arguments = test.action.arguments;
    arguments["botId"] = id;
    Json answer = bots.ok(test.action.command, arguments);
    // Null, boolean and number answers skip this block, because erasing a key from a JSON value
    // that isn't an object throws.
    if (answer.is_object()) {
        // A handed-out prompt must carry its queue time. An enqueue answer has no `prompt` key and
        // passes either way.
        EXPECT_TRUE(answer.contains("queued_at") || !answer.contains("prompt"));
        // The time differs from run to run, so it is removed before the exact comparison; erasing
        // an absent key does nothing.
        answer.erase("queued_at");
    }
    EXPECT_EQ(answer, test.answer);

    const Json after = bots.ok("get_bot", {{"botId", id}});
    EXPECT_EQ(after["status"], test.status);
    EXPECT_EQ(after["queue_length"], test.queue_length);
    // Previews stop at three: a queue of two must show two, a queue of five would show three.
    EXPECT_EQ(after["queued_prompt_previews"].size(),
              std::min<std::uint64_t>(test.queue_length, 3));
    EXPECT_EQ(after["current_prompt"], test.current_prompt);
    EXPECT_EQ(after["last_error"], test.last_error);

    const auto events = bots.events();
    // An assertion, not an expectation: a wrong count ends the test here, before `back()` could be
    // called on an empty list.
    ASSERT_EQ(events.size() - events_before, test.events);
    if (test.events > 0) {
        // The event must agree with the record just read. Whole objects are compared, so a missing
        // or additional key fails as well.
        EXPECT_EQ(events.back(), (Json{{"bot_id", id},
                                       {"status", test.status},
                                       {"queue_length", test.queue_length},
                                       {"current_prompt", test.current_prompt}}));
    } else {
        EXPECT_EQ(after["updated_at"], before["updated_at"]);
    }
}

// The length already includes the prompt just added. It fits a ready agent with an empty queue and
// equally one busy with "a" that receives "b".
const Json kQueued1 = {
    {"queued", true}, {"dropped", false}, {"queue_length", 1}, {"reason", nullptr}};
// Sender, channel, chat and conversation that weren't given at enqueue come back as explicit
// nulls, not as missing keys.
const Json kPrompt = {{"prompt", "second"},    {"sender", nullptr},  {"sender_name", nullptr},
                      {"channel_id", nullptr}, {"chat_id", nullptr}, {"conversation_id", nullptr}};

// Purge rows show how the filters combine. With conversation "c1" and session "s", only g1 matches
// both: g2 is in another conversation, g3 has none and g4 belongs to another session, so the
// answer is 1 and three prompts remain. Without filters both goals go and the user's prompt stays.
// A prompt counts as a goal only if its kind is exactly "goal", so "Goal" is treated as a user's.
// Calls that change nothing, such as a dropped enqueue or a purge that finds no goal, expect no
// event.
INSTANTIATE_TEST_SUITE_P(
    Table, BotQueue,
    ::testing::Values(
        QueueCase{
            "EnqueueOnReady", {}, enqueue("hello"), kQueued1, "ready", 1, nullptr, nullptr, 1},
        QueueCase{"EnqueueOnProcessingKeepsProcessing",
                  {enqueue("a"), kDequeue},
                  enqueue("b"),
                  kQueued1,
                  "processing",
                  1,
                  "a",
                  nullptr,
                  1},
        QueueCase{"EnqueueOnStoppedIsDropped",
                  {kStop},
                  enqueue("late"),
                  {{"queued", false},
                   {"dropped", true},
                   {"queue_length", 0},
                   {"reason", "Agent is Stopped"}},
                  "stopped",
                  0,
                  nullptr,
                  nullptr,
                  0},
        QueueCase{"EnqueueOnFailedKeepsItsTwoPrompts",
                  {enqueue("a"), enqueue("b"), kFail},
                  enqueue("c"),
                  {{"queued", false},
                   {"dropped", true},
                   {"queue_length", 2},
                   {"reason", "Agent is Error"}},
                  "error",
                  2,
                  nullptr,
                  "send failed",
                  0},
        QueueCase{"DequeueTakesTheOldest",
                  {enqueue("first"), enqueue("second")},
                  kDequeue,
                  Json{{"prompt", "first"},
                       {"sender", nullptr},
                       {"sender_name", nullptr},
                       {"channel_id", nullptr},
                       {"chat_id", nullptr},
                       {"conversation_id", nullptr}},
                  "processing",
                  1,
                  "first",
                  nullptr,
                  1},
        QueueCase{"DequeueOfTheLast",
                  {enqueue("first"), kDequeue, enqueue("second")},
                  kDequeue,
                  kPrompt,
                  "processing",
                  0,
                  "second",
                  nullptr,
                  1},
        QueueCase{"DequeueFromEmptyLeavesProcessing",
                  {enqueue("a"), kDequeue},
                  kDequeue,
                  nullptr,
                  "processing",
                  0,
                  "a",
                  nullptr,
                  0},
        QueueCase{"DequeueFromFailedGivesNothing",
                  {enqueue("a"), kFail},
                  kDequeue,
                  nullptr,
                  "error",
                  1,
                  nullptr,
                  "send failed",
                  0},
        QueueCase{"CompleteWithAnEmptyQueueIsReady",
                  {enqueue("a"), kDequeue},
                  kComplete,
                  nullptr,
                  "ready",
                  0,
                  nullptr,
                  nullptr,
                  1},
        QueueCase{"CompleteWithPromptsLeftStaysProcessing",
                  {enqueue("a"), enqueue("b"), kDequeue},
                  kComplete,
                  nullptr,
                  "processing",
                  1,
                  nullptr,
                  nullptr,
                  1},
        QueueCase{"CompleteOnFailedIsReadyAndKeepsTheError",
                  {kFail},
                  kComplete,
                  nullptr,
                  "ready",
                  0,
                  nullptr,
                  "send failed",
                  1},
        QueueCase{"CompleteOnStoppedStaysStopped",
                  {enqueue("a"), kStop},
                  kComplete,
                  nullptr,
                  "stopped",
                  0,
                  nullptr,
                  nullptr,
                  1},
        QueueCase{"ErrorMidTurnKeepsTheQueue",
                  {enqueue("a"), enqueue("b"), kDequeue},
                  kFail,
                  nullptr,
                  "error",
                  1,
                  nullptr,
                  "send failed",
                  1},
        QueueCase{"StopMidTurnEmptiesTheQueue",
                  {enqueue("a"), enqueue("b"), enqueue("c"), kDequeue},
                  kStop,
                  nullptr,
                  "stopped",
                  0,
                  nullptr,
                  nullptr,
                  1},
        QueueCase{"PendingUserPromptAmongGoals",
                  {enqueue("g1", {{"metadata", goal("s")}}), enqueue("u"),
                   enqueue("g2", {{"metadata", goal("s")}})},
                  Call{"bot_has_pending_user_prompt", Json::object()},
                  true,
                  "ready",
                  3,
                  nullptr,
                  nullptr,
                  0},
        QueueCase{"OnlyGoalsPending",
                  {enqueue("g1", {{"metadata", goal("s")}})},
                  Call{"bot_has_pending_user_prompt", Json::object()},
                  false,
                  "ready",
                  1,
                  nullptr,
                  nullptr,
                  0},
        QueueCase{"KindGoalInCapitalsIsTheUsers",
                  {enqueue("g1", {{"metadata", {{"kind", "Goal"}}}})},
                  Call{"bot_has_pending_user_prompt", Json::object()},
                  true,
                  "ready",
                  1,
                  nullptr,
                  nullptr,
                  0},
        QueueCase{"PurgeEveryGoal",
                  {enqueue("g1", {{"metadata", goal("s")}}), enqueue("u"),
                   enqueue("g2", {{"metadata", goal("t")}})},
                  Call{"purge_bot_goal_prompts", Json::object()},
                  2,
                  "ready",
                  1,
                  nullptr,
                  nullptr,
                  1},
        QueueCase{"PurgeOfOneConversationAndSession",
                  {enqueue("g1", {{"metadata", goal("s")}, {"conversationId", "c1"}}),
                   enqueue("g2", {{"metadata", goal("s")}, {"conversationId", "c2"}}),
                   enqueue("g3", {{"metadata", goal("s")}}),
                   enqueue("g4", {{"metadata", goal("t")}, {"conversationId", "c1"}})},
                  Call{"purge_bot_goal_prompts", {{"conversationId", "c1"}, {"sessionId", "s"}}},
                  1,
                  "ready",
                  3,
                  nullptr,
                  nullptr,
                  1},
        QueueCase{"PurgeOfNothing",
                  {enqueue("u")},
                  Call{"purge_bot_goal_prompts", Json::object()},
                  0,
                  "ready",
                  1,
                  nullptr,
                  nullptr,
                  0}),
    [](const auto& info) { return std::string(info.param.name); });

// The registry's other callers set a status with the queue left in place: a held agent hands out
// none of its prompts, and takes them up in order once it is ready again.
class HeldAgent : public ::testing::TestWithParam<BotStatus> {};

TEST_P(HeldAgent, KeepsItsQueuedPromptsAndHandsOutNone) {
    BotsHarness bots;
    const std::string id = bots.create_host_bot();
    bots.ok("enqueue_bot_prompt", {{"botId", id}, {"prompt", "first"}});
    bots.ok("enqueue_bot_prompt", {{"botId", id}, {"prompt", "second"}});
    // Goes to the manager directly because `stop_bot` would empty the queue and leave nothing to
    // hold. It is asserted since the checks below mean nothing if the status was not set.
    ASSERT_TRUE(bots.run(bots.manager().set_bot_status(id, GetParam())).has_value());

    // Null although two prompts wait: the status decides, not the queue. The length of 2 below
    // shows that the refused dequeue removed nothing.
    EXPECT_EQ(bots.ok("dequeue_bot_prompt", {{"botId", id}}), nullptr);
    const Json held = bots.ok("get_bot", {{"botId", id}});
    EXPECT_EQ(held["status"], status_word(GetParam()));
    EXPECT_EQ(held["queue_length"], 2);
    EXPECT_EQ(held["current_prompt"], nullptr);

    // Making the agent ready is enough to resume; nothing is enqueued again. "first" comes out
    // before "second", which leaves a length of 1.
    ASSERT_TRUE(bots.run(bots.manager().set_bot_status(id, BotStatus::Ready)).has_value());
    EXPECT_EQ(bots.ok("dequeue_bot_prompt", {{"botId", id}})["prompt"], "first");
    EXPECT_EQ(bots.ok("get_bot", {{"botId", id}})["queue_length"], 1);
}

// `status_display` only supplies the test names here, while the body compares the record with
// `status_word`.
INSTANTIATE_TEST_SUITE_P(Statuses, HeldAgent,
                         ::testing::Values(BotStatus::Stopped, BotStatus::Error),
                         [](const auto& info) { return status_display(info.param); });

} // namespace
} // namespace tarn::bots
