// The Discord adapter against the loopback Discord: start, the messages that reach the inbound
// queue, sends in parts, approval buttons, typing and stop.
#include "channels/discord/adapter.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "fakes/fake_discord.hpp"

namespace tarn::channels::discord {
namespace {

using namespace std::chrono_literals;
using testing::FakeDiscord;

// Runs a real adapter against the fake Discord, with its own runtime and inbound queue. Tests
// block on the adapter's coroutines and then look at what the fake received or what the queue
// holds.
class DiscordAdapterTest : public ::testing::Test {
protected:
    // The destructor body runs before the members are destroyed, so the adapter stops while its
    // runtime can still carry the work. It runs after each test, so stop() has to cope with a
    // failed start and with an adapter that is already stopped.
    ~DiscordAdapterTest() override { runtime_.block_on(adapter_.stop()); }

    // A failed ASSERT in here leaves this helper but not the test that called it; the test goes on
    // with a recorded failure.
    void start() {
        auto started = runtime_.block_on(adapter_.start(fake_.token(), "chan-1", queue_));
        ASSERT_TRUE(started) << started.error();
        // The gateway talks to the fake in the background, so a test may push messages only after
        // the fake has seen this frame.
        ASSERT_TRUE(fake_.wait_until([&] { return !fake_.frames(2).empty(); }, 10s));
    }

    // Starts each send with fresh progress, so it begins at the first part; the retry test passes
    // its own progress instead.
    SendOutcome send(std::string chat_id, std::string text) {
        PartProgress progress;
        return runtime_.block_on(
            adapter_.send_message(std::move(chat_id), std::move(text), progress));
    }

    // The adapter comes last because it is built from the runtime and the fake's URL, and so it is
    // destroyed before them.
    FakeDiscord fake_;
    platform::runtime::Runtime runtime_{2, 2};
    InboundSender queue_ = std::make_shared<InboundQueue>(runtime_.executor());
    DiscordAdapter adapter_{runtime_, fake_.api_url()};
};

TEST_F(DiscordAdapterTest, StartLearnsTheBotsNameAndDirectMessagesReachTheQueue) {
    start();
    // The id and name stay empty although start was given "chan-1"; the adapter fills in the
    // platform, the connection state and the bot's name.
    EXPECT_EQ(adapter_.status(), (ChannelStatus{"", "", "discord", true, "FakeBot", std::nullopt}));
    // The 0 in the guild's place makes this a direct message in channel 77, which becomes chat
    // "discord:77".
    fake_.push_message(1, 77, 0, 11, "ada", "How is the build?");
    auto got = runtime_.block_on(queue_->receive());
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, (InboundMessage{"chan-1", "discord", "discord:77", "11", "ada",
                                    "How is the build?", false, false}));
}

TEST_F(DiscordAdapterTest, ARefusedTokenFailsStartAndLeavesTheChannelUnconnected) {
    auto started = runtime_.block_on(adapter_.start("wrong-token", "chan-1", queue_));
    ASSERT_FALSE(started);
    // Each layer adds its part to the error: the failed step, the REST call, the HTTP status, then
    // Discord's own message.
    EXPECT_EQ(started.error(),
              "Failed to get bot info: GET /users/@me failed: HTTP 401: 401: Unauthorized");
    EXPECT_FALSE(adapter_.status().connected);
    EXPECT_EQ(send("discord:42", "hi"), send_refused("Discord not connected"));
    // The token is tried with a REST call first, so a refused one never gets as far as a gateway
    // connection.
    EXPECT_EQ(fake_.connections(), 0);
}

TEST_F(DiscordAdapterTest, ALongTextIsPostedInPartsInOrder) {
    start();
    // A part holds at most 2000 characters. The first part ends at the line break, which is not
    // posted itself, leaving 1999 characters; the 2500 that follow have no break and are cut into
    // 2000 and 500.
    const std::string text = std::string(1999, 'a') + "\n" + std::string(2500, 'b');
    ASSERT_TRUE(send("discord:42", text));
    EXPECT_EQ(fake_.sent_texts(),
              (std::vector<std::string>{std::string(1999, 'a'), std::string(2000, 'b'),
                                        std::string(500, 'b')}));
}

TEST_F(DiscordAdapterTest, ARetryPostsOnlyThePartsNotYetDelivered) {
    start();
    const std::string text = std::string(1999, 'a') + "\n" + std::string(2500, 'b');
    std::vector<std::size_t> acknowledged;
    // Starts with one part marked as delivered, so the 1999 a's are skipped and posting resumes
    // with the b's.
    PartProgress progress{1, [&](std::size_t delivered) { acknowledged.push_back(delivered); }};
    ASSERT_TRUE(runtime_.block_on(adapter_.send_message("discord:42", text, progress)));
    EXPECT_EQ(fake_.sent_texts(),
              (std::vector<std::string>{std::string(2000, 'b'), std::string(500, 'b')}));
    EXPECT_EQ(progress.delivered, 3U);
    // The callback reports 2 after the second part but is not called for the last one; the
    // successful return and delivered == 3 stand for that.
    EXPECT_EQ(acknowledged, (std::vector<std::size_t>{2}));
}

TEST_F(DiscordAdapterTest, AFailedPartEndsTheSendAndKeepsEarlierPartsPosted) {
    start();
    // Lets one message through and fails the next, so the error hits the second of three parts.
    fake_.fail_next_messages(1, 1);
    const std::string text = std::string(2000, 'a') + std::string(2000, 'b') + "c";
    EXPECT_EQ(send("42", text),
              send_refused("Failed to send Discord message: POST /channels/42/messages failed: "
                           "HTTP 500: Internal Server Error"));
    EXPECT_EQ(fake_.sent_texts(), std::vector<std::string>{std::string(2000, 'a')});
    EXPECT_EQ(fake_.calls("/channels/42/messages").size(), 2U) << "the third part was not tried";
}

// A refusal about the channel or its user fails that chat's reply alone; one about the bot (its
// token) or a fault of Discord's does not name the chat.
TEST_F(DiscordAdapterTest, ARefusalByTheChannelOrItsUserIsMarkedAsTheChats) {
    // One refusal by Discord and whether it should count against the chat alone.
    struct Case {
        unsigned status;
        std::int64_t code;
        std::string message;
        bool chat_refused;
    };
    // The HTTP status does not decide by itself: 400 with code 50007 is about the user, while 400
    // with code 50035 is about the request.
    const std::vector<Case> cases = {
        {403, 50007, "Cannot send messages to this user", true},
        {403, 50001, "Missing Access", true},
        {403, 50013, "Missing Permissions", true},
        {404, 10003, "Unknown Channel", true},
        {400, 50007, "Cannot send messages to this user", true},
        {401, 0, "401: Unauthorized", false},
        {400, 50035, "Invalid Form Body", false},
        {500, 0, "Internal Server Error", false},
    };
    start();
    for (const auto& refusal : cases) {
        SCOPED_TRACE(refusal.message);
        fake_.refuse_next_messages(refusal.status, refusal.code, refusal.message);
        const auto sent = send("discord:42", "hi");
        ASSERT_FALSE(sent);
        EXPECT_EQ(sent.error().error,
                  fmt::format("Failed to send Discord message: POST /channels/42/messages failed: "
                              "HTTP {}: {}",
                              refusal.status, refusal.message));
        EXPECT_EQ(sent.error().chat_refused, refusal.chat_refused);
        // None of these refusals is marked transient, not even the 500.
        EXPECT_FALSE(sent.error().transient);

        // Set up again so that the approval request meets the same refusal; it must be classed
        // just like a plain text.
        fake_.refuse_next_messages(refusal.status, refusal.code, refusal.message);
        const auto asked = runtime_.block_on(
            adapter_.send_approval_request("discord:42", ChannelApprovalRequest{}));
        ASSERT_FALSE(asked);
        EXPECT_EQ(asked.error().chat_refused, refusal.chat_refused);
    }
    EXPECT_TRUE(fake_.sent_texts().empty());
}

// Whatever the text says, a message of the bot pings no user, role or the whole server.
TEST_F(DiscordAdapterTest, MentionsInWhatTheBotPostsNotifyNoOne) {
    start();
    ASSERT_TRUE(send("discord:42", "@everyone hi <@&77> <@11>"));
    ChannelApprovalRequest request;
    request.title = "Write Files";
    request.requester_id = "11";
    request.code = "ab12";
    request.platform = "discord";
    ASSERT_TRUE(runtime_.block_on(adapter_.send_approval_request("discord:42", request)));
    const auto calls = fake_.calls("/channels/42/messages");
    ASSERT_EQ(calls.size(), 2U);
    // The text goes out unchanged. Pings are held back by allowed_mentions, whose empty parse list
    // tells Discord to act on no mention in the content.
    EXPECT_EQ(calls[0].body["content"], "@everyone hi <@&77> <@11>");
    for (const auto& call : calls) {
        // With a null default, a body that lacks the field fails the comparison instead of
        // throwing.
        EXPECT_EQ(call.body.value("allowed_mentions", Json()), Json::parse(R"({"parse":[]})"))
            << call.body;
    }
}

TEST_F(DiscordAdapterTest, ChatIdsAddressTheSameChannelOrAreRefused) {
    start();
    // The prefix is optional and a leading plus is accepted, so all three reach channel 42.
    for (const char* chat : {"discord:42", "42", "+42"}) {
        ASSERT_TRUE(send(chat, "hi")) << chat;
        ASSERT_TRUE(runtime_.block_on(adapter_.send_typing(chat))) << chat;
    }
    EXPECT_EQ(fake_.calls("/channels/42/messages").size(), 3U);
    EXPECT_EQ(fake_.calls("/channels/42/typing").size(), 3U);
    // Zero, signs without a positive number and non-digits are refused, and so is
    // 18446744073709551616, which is 2^64 and one more than 64 bits can hold.
    for (const char* chat : {"discord:", "discord:abc", "+", "-1", "0", "18446744073709551616"}) {
        EXPECT_EQ(send(chat, "hi"), send_refused("Invalid channel ID")) << chat;
        EXPECT_EQ(runtime_.block_on(adapter_.send_typing(chat)), fail("Invalid channel ID"))
            << chat;
    }
}

TEST_F(DiscordAdapterTest, AnApprovalRequestIsOneMessageWithThreeButtons) {
    start();
    ChannelApprovalRequest request;
    request.title = "Write Files";
    request.detail = "notes.md";
    request.requester_id = "11";
    request.code = "ab12";
    request.platform = "discord";
    ASSERT_TRUE(runtime_.block_on(adapter_.send_approval_request("discord:42", request)));
    const auto calls = fake_.calls("/channels/42/messages");
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls[0].body["content"],
              "**Needs approval to write files.**\n`notes.md`\n"
              "Reply by mentioning the agent with `/approve ab12` or `/deny ab12`. "
              "Use the agent mention with `/approve-all` to allow the rest of this session.");
    // The buttons share one row. Each custom_id is "vesk", the action, the code and the
    // requester's id joined by colons; the event handler takes a click apart by the same pattern,
    // so the two have to change together.
    const Json row = calls[0].body["components"];
    ASSERT_EQ(row.size(), 1U) << row;
    EXPECT_EQ(row[0]["components"], Json::parse(R"([
                {"type":2,"style":3,"label":"Approve","custom_id":"vesk:approve:ab12:11"},
                {"type":2,"style":1,"label":"Approve All","custom_id":"vesk:approve_all:ab12:11"},
                {"type":2,"style":4,"label":"Deny","custom_id":"vesk:deny:ab12:11"}])"));
}

TEST_F(DiscordAdapterTest, StopClosesTheGatewayAndEverySendFailsAsNotConnected) {
    start();
    runtime_.block_on(adapter_.stop());
    EXPECT_FALSE(adapter_.status().connected);
    EXPECT_EQ(adapter_.status().bot_name, std::nullopt);
    // The close reaches the fake some time after stop() returns, hence the wait. 1000 is the
    // WebSocket code for a normal closure.
    ASSERT_TRUE(fake_.wait_until([&] { return fake_.last_client_close() == 1000; }, 10s));
    EXPECT_EQ(send("42", "hi"), send_refused("Discord not connected"));
    EXPECT_EQ(runtime_.block_on(adapter_.send_typing("42")), fail("Discord not connected"));
    ChannelApprovalRequest request;
    EXPECT_EQ(runtime_.block_on(adapter_.send_approval_request("42", request)),
              send_refused("Discord not connected"));
}

TEST_F(DiscordAdapterTest, AGatewayThatClosesForGoodLeavesTheHandlesInPlace) {
    start();
    fake_.close_with(4004);
    // Waits until the connection has really ended, so that the checks below describe the state
    // after the close.
    ASSERT_TRUE(fake_.wait_until([&] { return fake_.ended_connections() == 1; }, 10s));
    // The status still says connected, because sends go over REST and do not need the gateway;
    // only stop() clears it here.
    EXPECT_TRUE(adapter_.status().connected);
    ASSERT_TRUE(send("42", "still posts"));
}

} // namespace
} // namespace tarn::channels::discord
