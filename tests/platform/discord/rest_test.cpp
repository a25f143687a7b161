// The REST client against the loopback Discord: the calls the channel makes, refusals, and the
// rate limits it honours.
#include "platform/discord/rest.hpp"

#include <gtest/gtest.h>

#include "fakes/fake_discord.hpp"
#include "platform/runtime/runtime.hpp"

namespace tarn::platform::discord {
namespace {

using namespace std::chrono_literals;
using testing::FakeDiscord;

// Gives each test its own fake server, runtime and client. The calls are coroutines that do
// nothing until run() drives them.
class RestTest : public ::testing::Test {
protected:
    // Blocks the test's thread until the call has finished and hands back its result, so calls
    // made one after another do not overlap.
    template <class T> T run(boost::asio::awaitable<T> call) {
        return runtime_.block_on(std::move(call));
    }

    // Must stay ahead of rest_, whose initialiser reads the address and token from it.
    FakeDiscord fake_;
    runtime::Runtime runtime_{1, 1};
    RestClient rest_{fake_.api_url(), fake_.token()};
};

TEST_F(RestTest, TheCurrentUserAndTheGatewayAddressAreRead) {
    auto user = run(rest_.current_user());
    ASSERT_TRUE(user) << user.error();
    EXPECT_EQ(user->id, FakeDiscord::kBotId);
    EXPECT_EQ(user->username, "FakeBot");
    EXPECT_EQ(run(rest_.gateway_url()), fake_.gateway_url());
    const auto calls = fake_.calls("/users/@me");
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls[0].authorization, "Bot " + fake_.token());
}

TEST_F(RestTest, ARefusedTokenFailsWithTheAnswerAndWithoutTheToken) {
    RestClient wrong(fake_.api_url(), "not-the-token");
    auto user = run(wrong.current_user());
    ASSERT_FALSE(user);
    // The comparison is of the whole text, so it also shows that the token is not part of the
    // error.
    EXPECT_EQ(user.error(), "GET /users/@me failed: HTTP 401: 401: Unauthorized");
}

TEST_F(RestTest, AMessageWithButtonsCarriesOneActionRow) {
    const Json body =
        message_body("Pick one", {{"vesk:approve:ab12:11", "Approve", ButtonStyle::Success},
                                  {"vesk:deny:ab12:11", "Deny", ButtonStyle::Danger}});
    auto id = run(rest_.create_message(42, body));
    ASSERT_TRUE(id) << id.error().message;
    const auto calls = fake_.calls("/channels/42/messages");
    ASSERT_EQ(calls.size(), 1U);
    // Both sides are compared as parsed JSON, so spacing does not matter. The empty "parse" list
    // keeps mentions in the text from notifying anyone.
    EXPECT_EQ(calls[0].body,
              Json::parse(R"({"content":"Pick one","components":[{"type":1,"components":[
                  {"type":2,"style":3,"label":"Approve","custom_id":"vesk:approve:ab12:11"},
                  {"type":2,"style":4,"label":"Deny","custom_id":"vesk:deny:ab12:11"}]}],
                  "allowed_mentions":{"parse":[]}})"));
}

TEST_F(RestTest, TypingAndAnEphemeralInteractionReplyReachTheirRoutes) {
    ASSERT_TRUE(run(rest_.trigger_typing(42)));
    ASSERT_TRUE(run(rest_.reply_to_interaction(7, "tok-7", ephemeral_reply_body("Got it."))));
    EXPECT_EQ(fake_.calls("/channels/42/typing").size(), 1U);
    const auto replies = fake_.calls("/interactions/7/tok-7/callback");
    ASSERT_EQ(replies.size(), 1U);
    // Type 4 answers the interaction with a message, and flag 64 makes it visible to the user who
    // clicked and nobody else.
    EXPECT_EQ(replies[0].body, Json::parse(R"({"type":4,"data":{"content":"Got it.","flags":64,)"
                                           R"("allowed_mentions":{"parse":[]}}})"));
}

TEST_F(RestTest, A429IsWaitedOutForItsRetryAfterAndTriedAgain) {
    fake_.rate_limit_next("/channels/42/messages", 0.3);
    auto id = run(rest_.create_message(42, message_body("hi", {})));
    ASSERT_TRUE(id) << id.error().message;
    const auto calls = fake_.calls("/channels/42/messages");
    ASSERT_EQ(calls.size(), 2U);
    // The limit was announced as 0.3 seconds, so the second attempt may not arrive sooner than 300
    // ms after the first.
    EXPECT_GE(calls[1].received - calls[0].received, 300ms);
    EXPECT_EQ(fake_.sent_texts(), std::vector<std::string>{"hi"});
}

TEST_F(RestTest, Repeated429sFailTheCallAfterTheRetries) {
    // Ten refusals are more than the client has attempts, so none of its tries can succeed; 0.01
    // seconds becomes the 10 ms in the error.
    fake_.rate_limit_next("/channels/42/messages", 0.01, 10);
    auto id = run(rest_.create_message(42, message_body("hi", {})));
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().message,
              "POST /channels/42/messages failed: rate limited, retry after 10 ms");
    // The first attempt and three retries.
    EXPECT_EQ(fake_.calls("/channels/42/messages").size(), 4U);
}

TEST_F(RestTest, AnExhaustedBucketDelaysTheNextCallOfThatRouteOnly) {
    fake_.announce_exhausted_bucket("/channels/7/", 0.3);
    ASSERT_TRUE(run(rest_.trigger_typing(7)));
    // Sent between the two calls for channel 7, so a delay applied to every route would hold this
    // one back too.
    ASSERT_TRUE(run(rest_.trigger_typing(8)));
    ASSERT_TRUE(run(rest_.trigger_typing(7)));
    const auto seven = fake_.calls("/channels/7/typing");
    const auto eight = fake_.calls("/channels/8/typing");
    ASSERT_EQ(seven.size(), 2U);
    ASSERT_EQ(eight.size(), 1U);
    // The limit lies below the announced 300 ms: a call that had waited for the bucket of channel
    // 7 would exceed it.
    EXPECT_LT(eight[0].received - seven[0].received, 250ms);
    EXPECT_GE(seven[1].received - seven[0].received, 300ms);
}

TEST_F(RestTest, AServerFaultIsReportedWithItsMessage) {
    // One failure is set up, so a retry would have succeeded. The failed result therefore also
    // shows that a 500 is not tried again.
    fake_.fail_next_messages(1);
    auto id = run(rest_.create_message(42, message_body("hi", {})));
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().message,
              "POST /channels/42/messages failed: HTTP 500: Internal Server Error");
    EXPECT_EQ(id.error().http_status, 500);
}

TEST_F(RestTest, ARefusalCarriesItsStatusAndDiscordsErrorCode) {
    fake_.refuse_next_messages(403, 50007, "Cannot send messages to this user");
    auto id = run(rest_.create_message(42, message_body("hi", {})));
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().message,
              "POST /channels/42/messages failed: HTTP 403: Cannot send messages to this user");
    EXPECT_EQ(id.error().http_status, 403);
    // Discord's own code comes from the body of the answer and is kept apart from the HTTP status.
    EXPECT_EQ(id.error().code, 50007);
    EXPECT_TRUE(id.error().refused());
}

// Uses no fixture, since no server is to answer: the address is port 1 on the loopback, where the
// connection is expected to fail.
TEST(RestAddressTest, AnUnreachableApiFailsWithTheRouteAndNoInteractionToken) {
    runtime::Runtime runtime(1, 1);
    RestClient rest("http://127.0.0.1:1/api/v10", "token");
    const Json body = Json::object();
    auto replied = runtime.block_on(rest.reply_to_interaction(7, "secret-interaction-token", body));
    ASSERT_FALSE(replied);
    // The real route holds the interaction's id and token, so the error names a shortened one.
    // Only the start is compared, because the rest depends on how the connection failed.
    EXPECT_TRUE(replied.error().starts_with("POST /interactions/callback failed"))
        << replied.error();
    EXPECT_EQ(replied.error().find("secret-interaction-token"), std::string::npos);
}

} // namespace
} // namespace tarn::platform::discord
