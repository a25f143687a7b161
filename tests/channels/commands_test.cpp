/*
 * Runs the channel commands by name through a harness, with a fake Telegram Bot API as the remote
 * side, and checks their answers, the recorded events and the outbound rows. An inbound message
 * goes from the fake's push_message to a bot prompt event; a refused sender's message or an
 * approval answer shows up as a channel message event alone. Outbound text waits as a row in
 * outbound_channel_messages until the outbox processor turns it into a sendMessage call, while a
 * typing signal skips that queue. Tests that expect a delivery start the processor themselves and
 * wait on the fake or the recorder before they read results, because polling and delivery run
 * apart from the test thread.
 */
#include <gtest/gtest.h>

#include <thread>

#include "channels/bridge/bridge.hpp"
#include "fakes/fake_telegram.hpp"
#include "support/channels_harness.hpp"
#include "support/scoped_env.hpp"
#include "support/sync_test_db.hpp"

namespace tarn::channels {
namespace {

using namespace std::chrono_literals;
using ::tarn::testing::ChannelsHarness;
using ::tarn::testing::exec;
using ::tarn::testing::FakeTelegramBotApi;
using ::tarn::testing::rows;
using ::tarn::testing::TelegramSender;

// In the prompt this sender appears as sender "99" with sender_name "ada_l": the id turns into a
// string, and the third field is used as the name instead of the second.
const TelegramSender kAda{99, "Ada", "ada_l"};
// Id 666 is in no sender group; the group in the sender test lists 99 alone.
const TelegramSender kStranger{666, "Mallory", "mallory"};

// The real command table with the fake Bot API as the Telegram endpoint.
class ChannelCommands : public ::testing::Test {
protected:
    // A short hold keeps the getUpdates polls coming quickly; the token test waits for three of
    // them.
    ChannelCommands() { fake_.set_poll_hold_limit(200ms); }

    // Returns the status that the command answers with, so that tests can compare it with the
    // announced one. A second call with the same id is a reconnect of that channel.
    Json connect(const std::string& id = "tg-main") {
        return harness_.ok(
            "connect_channel",
            {{"id", id}, {"name", "Support"}, {"platform", "telegram"}, {"token", fake_.token()}});
    }

    // Waits for the prompt that the message with `text` gives the agent.
    Json prompt_for(const std::string& text) {
        // Matching on the text picks the right prompt when several are recorded, as when "thanks"
        // follows the first greeting.
        const auto matches = [&](const Json& prompt) { return prompt["prompt"] == text; };
        // An EXPECT, because an ASSERT would not compile in a function that returns a value. After
        // a timeout the code goes on to the loop and ends at the null below.
        EXPECT_TRUE(harness_.recorder().wait_for(bridge::kBotPromptEvent, matches, 10s)) << text;
        // The first match in recorded order wins, so a test that waits for two prompts has to give
        // them different texts.
        for (const auto& prompt : harness_.recorder().payloads(bridge::kBotPromptEvent)) {
            if (matches(prompt)) {
                return prompt;
            }
        }
        // JSON null differs from any prompt object, so a caller that compares the whole prompt
        // fails too.
        return nullptr;
    }

    // The order of these members matters. The fake has to exist before its base_url() goes into
    // the environment variable, and the variable has to be set before the harness is built.
    // Destruction runs backwards, so the harness goes away while the endpoint it talks to is still
    // there.
    FakeTelegramBotApi fake_;
    ::tarn::testing::ScopedEnv endpoint_{{"VESKTARN_TELEGRAM_API_URL", fake_.base_url()}};
    ChannelsHarness harness_;
};

// Follows one chat through a full round: connect, prompt, queue, reply, and a second message that
// picks up the conversation of the reply.
TEST_F(ChannelCommands, AChatMessageReachesTheAgentAndItsReplyGoesBack) {
    const Json status = connect();
    EXPECT_EQ(status, Json::parse(R"({"id":"tg-main","name":"Support","platform":"telegram",
        "connected":true,"bot_name":"fake_bot","error":null})"));
    // Exactly one event, with the same object as the command's answer; the list gives that object
    // too, so the three views of a channel agree.
    EXPECT_EQ(harness_.recorder().payloads(kChannelStatusEvent), std::vector<Json>{status});
    EXPECT_EQ(harness_.ok("list_channels"), Json::array({status}));

    const std::string bot = harness_.create_host_bot();
    // Chat ids carry the "tg:" prefix on this side, while the fake uses the bare number 42.
    harness_.bind(bot, {{"channelId", "tg-main"}, {"platform", "telegram"}, {"chatId", "tg:42"}});
    fake_.push_message(42, kAda, "hello agent \U0001F44B");
    const Json prompt = prompt_for("hello agent \U0001F44B");
    // conversation_id is null because no reply with a conversation has gone out to this chat yet;
    // the end of the test sees it filled.
    EXPECT_EQ(prompt, (Json{{"bot_id", bot},
                            {"prompt", "hello agent \U0001F44B"},
                            {"sender", "99"},
                            {"sender_name", "ada_l"},
                            {"chat_id", "tg:42"},
                            {"channel_id", "tg-main"},
                            {"conversation_id", nullptr}}));

    // What the interface does with the prompt: queue it for the agent and take it up.
    harness_.ok("enqueue_bot_prompt", {{"botId", bot},
                                       {"prompt", prompt["prompt"]},
                                       {"sender", prompt["sender"]},
                                       {"senderName", prompt["sender_name"]},
                                       {"channelId", prompt["channel_id"]},
                                       {"chatId", prompt["chat_id"]}});
    // Taking the prompt is what moves the bot to "processing"; it stays there until the reply has
    // been sent.
    const Json taken = harness_.ok("dequeue_bot_prompt", {{"botId", bot}});
    EXPECT_EQ(taken["prompt"], "hello agent \U0001F44B");
    EXPECT_EQ(taken["chat_id"], "tg:42");
    EXPECT_EQ(taken["channel_id"], "tg-main");
    EXPECT_EQ(harness_.ok("get_bot", {{"botId", bot}})["status"], "processing");

    // The turn's reply, stored by the interface with the conversation it belongs to.
    {
        // The scope ends this connection before the processor starts to work on the same table.
        auto connection = harness_.connect();
        // The row names neither kind nor status, so the table's defaults have to make it a message
        // that the processor picks up. Its context_conversation_id is the value that the chat's
        // next prompt must carry.
        exec(connection,
             "INSERT INTO outbound_channel_messages (id, bot_id, channel_id, chat_id, message_id, "
             "content, context_conversation_id) VALUES ('reply-1', '" +
                 bot +
                 "', 'tg-main', 'tg:42', 'reply-1', 'Hi Ada! \u05E9\u05DC\u05D5\u05DD', 'conv-1')");
    }
    harness_.start_outbox_processor();
    ASSERT_TRUE(fake_.wait_for_calls("sendMessage", 1, 10s));
    const auto sent = fake_.calls("sendMessage");
    // The prefix is gone again on the way out: "tg:42" is sent as "42".
    EXPECT_EQ(sent[0].body["chat_id"], "42");
    EXPECT_EQ(sent[0].body["text"], "Hi Ada! \u05E9\u05DC\u05D5\u05DD");
    // The fake sees sendMessage before the bot's new status is certain to be stored, so this polls
    // up to 100 times, 20ms apart, for about two seconds. The check after the loop turns a timeout
    // into a failure.
    for (int i = 0; i < 100 && harness_.ok("get_bot", {{"botId", bot}})["status"] != "ready"; ++i) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(harness_.ok("get_bot", {{"botId", bot}})["status"], "ready");

    // The chat's next message continues that conversation.
    fake_.push_message(42, kAda, "thanks");
    EXPECT_EQ(prompt_for("thanks")["conversation_id"], "conv-1");
}

TEST_F(ChannelCommands, SendersOutsideTheGroupsAreTurnedAway) {
    connect();
    // A sender identity joins platform, channel id and sender id, so this entry admits sender 99
    // on tg-main.
    harness_.set_sender_groups(Json::parse(
        R"([{"id":"team","name":"Team","sender_identities":["telegram:tg-main:99"]}])"));
    const std::string bot = harness_.create_host_bot();
    harness_.bind(bot, {{"channelId", "tg-main"},
                        {"platform", "telegram"},
                        {"chatId", "tg:-100123"},
                        {"senderGroupIds", {"team"}}});
    fake_.push_message(-100123, kStranger, "run rm -rf /");
    // Without a sender there is no identity to find in a group, so this message is refused like
    // the stranger's.
    fake_.push_message(-100123, std::nullopt, "anonymous admin");
    fake_.push_message(-100123, kAda, "status please");
    // The admitted message is pushed last on purpose: once its prompt has arrived, the two before
    // it have been handled, and the counts below are final.
    EXPECT_EQ(prompt_for("status please")["sender"], "99");
    const auto prompts = harness_.recorder().payloads(bridge::kBotPromptEvent);
    ASSERT_EQ(prompts.size(), 1U);
    // The interface shows the turned-away messages to the owner, marked refused.
    const auto reported = harness_.recorder().payloads(kChannelMessageEvent);
    ASSERT_EQ(reported.size(), 3U);
    for (std::size_t index = 0; index < reported.size(); ++index) {
        // A missing "refused" key counts as false. Indexes 0 and 1 are the refused messages and
        // index 2 is the admitted one, which also pins the order of the reports.
        EXPECT_EQ(reported[index].value("refused", false), index < 2) << reported[index];
    }
}

TEST_F(ChannelCommands, ApprovalAnswersInTheChatAreReportedNotPrompted) {
    connect();
    const std::string bot = harness_.create_host_bot();
    harness_.bind(bot, {{"channelId", "tg-main"}, {"platform", "telegram"}, {"chatId", "tg:42"}});
    harness_.ok("send_channel_approval_request", {{"channelId", "tg-main"},
                                                  {"chatId", "tg:42"},
                                                  {"title", "Write File"},
                                                  {"description", "The agent writes a file."},
                                                  {"detail", "notes.md"},
                                                  {"requesterId", "99"},
                                                  {"code", "Q7x2"},
                                                  {"allowBareCommand", false}});
    harness_.start_outbox_processor();
    ASSERT_TRUE(fake_.wait_for_calls("sendMessage", 1, 10s));
    // The title is lower-cased into the sentence and the detail is put in backticks, while the
    // description does not appear in the text. The code keeps its case, "Q7x2".
    EXPECT_EQ(fake_.sent_texts()[0], "Needs approval to write file.\n"
                                     "`notes.md`\n"
                                     "Reply `/approve Q7x2` or `/deny Q7x2`.\n"
                                     "Use `/approve-all` to allow the rest of this session.");
    fake_.push_message(42, kAda, "/approve Q7x2");
    // The answer arrives as a channel message event with its text unchanged; waiting for it first
    // gives the empty prompt list below its meaning.
    ASSERT_TRUE(harness_.recorder().wait_for(kChannelMessageEvent, 1, 10s));
    EXPECT_EQ(harness_.recorder().payloads(kChannelMessageEvent)[0]["prompt"], "/approve Q7x2");
    EXPECT_TRUE(harness_.recorder().payloads(bridge::kBotPromptEvent).empty());
}

// The outbox processor is not started here, so the queued rows are still "pending" when the test
// reads them.
TEST_F(ChannelCommands, SendCommandsQueueRowsAndTypingGoesStraightThrough) {
    connect();
    EXPECT_EQ(
        harness_.ok("send_channel_typing", {{"channelId", "tg-main"}, {"chatId", "tg:-100123"}}),
        nullptr);
    // No wait is needed: the Bot API call has been made by the time the command answers.
    ASSERT_EQ(fake_.calls("sendChatAction").size(), 1U);
    // Comparing text instead of objects also fixes the order of the keys. The group's negative id
    // keeps its sign.
    EXPECT_EQ(to_json_text(fake_.calls("sendChatAction")[0].body),
              R"({"chat_id":"-100123","action":"typing"})");
    EXPECT_EQ(harness_.error("send_channel_typing", {{"channelId", "nope"}, {"chatId", "tg:1"}}),
              "No connected channel with id nope");

    // The text is trimmed before it is stored: " queued " becomes "queued" in the row below.
    EXPECT_EQ(harness_.ok("send_channel_message",
                          {{"channelId", "tg-main"}, {"chatId", "tg:7"}, {"text", " queued "}}),
              nullptr);
    // Unlike typing, a message for a channel that is not connected is accepted and queued.
    EXPECT_EQ(harness_.ok("send_channel_message",
                          {{"channelId", "not-connected"}, {"chatId", "tg:7"}, {"text", "later"}}),
              nullptr);
    // Trimming leaves nothing of the three spaces, so the text counts as missing; a blank channel
    // id is treated alike.
    EXPECT_EQ(harness_.error("send_channel_message",
                             {{"channelId", "tg-main"}, {"chatId", "tg:7"}, {"text", "   "}}),
              "text is required");
    EXPECT_EQ(harness_.error("send_channel_message",
                             {{"channelId", " "}, {"chatId", "tg:7"}, {"text", "x"}}),
              "channel_id, chat_id, and kind are required");
    EXPECT_EQ(harness_.ok("send_channel_approval_request", {{"channelId", "tg-main"},
                                                            {"chatId", "tg:7"},
                                                            {"title", "T"},
                                                            {"description", "D"},
                                                            {"requesterId", "1"},
                                                            {"code", "ab12"},
                                                            {"allowBareCommand", true}}),
              nullptr);
    auto connection = harness_.connect();
    // Rows queued by these commands carry a fixed system bot id. A message keeps its text in
    // content and has no payload; an approval request is the reverse, with its fields under
    // snake_case keys and null for those not given, such as detail.
    EXPECT_EQ(rows(connection, "SELECT bot_id, channel_id, chat_id, kind, content, payload_json, "
                               "status FROM outbound_channel_messages ORDER BY created_at, kind"),
              Json::parse(R"([
        {"bot_id":"__channel_system__","channel_id":"tg-main","chat_id":"tg:7","content":"queued",
         "kind":"message","payload_json":null,"status":"pending"},
        {"bot_id":"__channel_system__","channel_id":"not-connected","chat_id":"tg:7",
         "content":"later","kind":"message","payload_json":null,"status":"pending"},
        {"bot_id":"__channel_system__","channel_id":"tg-main","chat_id":"tg:7","content":null,
         "kind":"approval_request","payload_json":"{\"title\":\"T\",\"description\":\"D\",\"detail\":null,\"requester_id\":\"1\",\"code\":\"ab12\",\"allow_bare_command\":true,\"platform\":null,\"trigger_word\":null}",
         "status":"pending"}])"));
}

TEST_F(ChannelCommands, ConnectAndDisconnectAnswerAndAnnounce) {
    // Platform names are matched with their case, and a refusal by the Bot API is passed on in its
    // own words. None of these attempts may leave a channel or an event behind, as the checks
    // after the loop confirm.
    const struct {
        const char* name;
        Json arguments;
        const char* error;
    } refused[] = {
        {"platform in another case",
         {{"id", "x"}, {"name", "X"}, {"platform", "Telegram"}, {"token", fake_.token()}},
         "Unknown platform: Telegram"},
        {"Telegram without token",
         {{"id", "x"}, {"name", "X"}, {"platform", "telegram"}},
         "Telegram requires a bot token"},
        {"revoked token",
         {{"id", "x"}, {"name", "X"}, {"platform", "telegram"}, {"token", "1:revoked"}},
         "Unauthorized"},
        {"Discord without token",
         {{"id", "x"}, {"name", "X"}, {"platform", "discord"}},
         "Discord requires a bot token"},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(harness_.error("connect_channel", c.arguments), c.error) << c.name;
    }
    // A WhatsApp reconnect of a channel that never paired builds nothing and announces nothing.
    EXPECT_EQ(
        harness_.ok(
            "connect_channel",
            {{"id", "wa"}, {"name", "Phone"}, {"platform", "whatsapp"}, {"allowPairing", false}}),
        Json::parse(R"({"id":"wa","name":"Phone","platform":"whatsapp","connected":false,
                  "bot_name":null,"error":null})"));
    EXPECT_EQ(harness_.ok("list_channels"), Json::array());
    EXPECT_TRUE(harness_.recorder().payloads(kChannelStatusEvent).empty());
    // Looks for the missing field's name alone, so the rest of the wording may change.
    EXPECT_TRUE(
        harness_.error("connect_channel", {{"id", "x"}, {"platform", "telegram"}}).find("name") !=
        std::string::npos);

    // This platform answers as connected, yet it is neither listed nor announced.
    const Json mobile = harness_.ok(
        "connect_channel", {{"id", "phone"}, {"name", "Phone"}, {"platform", "vesk_mobile"}});
    EXPECT_EQ(mobile["connected"], true);
    EXPECT_EQ(harness_.ok("list_channels"), Json::array());
    EXPECT_TRUE(harness_.recorder().payloads(kChannelStatusEvent).empty());

    // Connecting an id again first reports the old channel gone.
    connect();
    // Three events result from the two calls: connected, the old channel gone, connected again.
    // The middle one has lost its bot_name.
    connect();
    const auto announced = harness_.recorder().payloads(kChannelStatusEvent);
    ASSERT_EQ(announced.size(), 3U);
    EXPECT_EQ(announced[1], Json::parse(R"({"id":"tg-main","name":"Support","platform":"telegram",
        "connected":false,"bot_name":null,"error":null})"));
    EXPECT_EQ(announced[2]["connected"], true);
    EXPECT_EQ(harness_.ok("list_channels").size(), 1U);

    // A refused connect of a registered id still takes the old channel down.
    EXPECT_EQ(harness_.error("connect_channel", {{"id", "tg-main"},
                                                 {"name", "Support"},
                                                 {"platform", "Telegram"},
                                                 {"token", fake_.token()}}),
              "Unknown platform: Telegram");
    EXPECT_EQ(harness_.ok("list_channels"), Json::array());
    // Nothing is left to disconnect, since the refused connect has already removed the channel.
    EXPECT_EQ(harness_.error("disconnect_channel", {{"id", "tg-main"}}),
              "No channel with id: tg-main");

    connect();
    EXPECT_EQ(harness_.ok("disconnect_channel", {{"id", "tg-main"}}), nullptr);
    EXPECT_EQ(harness_.recorder().payloads(kChannelStatusEvent).back()["connected"], false);
    EXPECT_EQ(harness_.ok("list_channels"), Json::array());
}

TEST_F(ChannelCommands, NoTokenReachesTheEventsTheAnswersOrTheLog) {
    const Json status = connect();
    ::testing::internal::CaptureStderr();
    // The second token differs from the fake's own, so a refused token is covered as well as an
    // accepted one.
    harness_.error(
        "connect_channel",
        {{"id", "bad"}, {"name", "Bad"}, {"platform", "telegram"}, {"token", "9:hunter2"}});
    fake_.push_message(42, kAda, "hi");
    // Repeated polls give the polling and message paths a chance to log while stderr is captured.
    ASSERT_TRUE(fake_.wait_for_calls("getUpdates", 3, 10s));
    harness_.ok("disconnect_channel", {{"id", "tg-main"}});
    // Read after the disconnect, so that lines written during shutdown are searched too.
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find(fake_.token()), std::string::npos);
    // Searching for the part after the colon also finds a log line that shows the token without
    // its number.
    EXPECT_EQ(log.find("hunter2"), std::string::npos);
    for (const auto& event : harness_.recorder().events()) {
        EXPECT_EQ(event.payload.dump().find(fake_.token()), std::string::npos) << event.name;
    }
    EXPECT_EQ(status.dump().find(fake_.token()), std::string::npos);
}

} // namespace
} // namespace tarn::channels
