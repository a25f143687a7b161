// The gateway client against the loopback Discord: identify, heartbeats, dispatch order, resume
// after drops, op 7 and op 9, zombie connections, close codes and bad frames.
#include "platform/discord/gateway.hpp"

#include <future>
#include <mutex>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "fakes/fake_discord.hpp"

namespace tarn::platform::discord {
namespace {

using namespace std::chrono_literals;
using testing::FakeDiscord;

// Upper limit for the waits on the client, far above the 20 to 200 ms delays set in start_client,
// so a slow machine does not fail a test.
constexpr auto kWait = 10s;

// Keeps what the client handed over.
class RecordingHandler final : public EventHandler {
public:
    boost::asio::awaitable<void> ready(const Ready& event) override {
        // The runtime runs these callbacks while the test's own thread polls the getters, so both
        // sides take the mutex. Nothing is awaited while it is held.
        const std::lock_guard lock(mutex_);
        ready_names_.push_back(event.user.username);
        co_return;
    }
    boost::asio::awaitable<void> message(const Message& event) override {
        const std::lock_guard lock(mutex_);
        contents_.push_back(event.content);
        co_return;
    }
    boost::asio::awaitable<void> interaction_create(const Interaction& event) override {
        const std::lock_guard lock(mutex_);
        custom_ids_.push_back(event.custom_id);
        co_return;
    }

    // Returns a copy, so the test can compare it after the lock is released while new events still
    // come in.
    std::vector<std::string> contents() const {
        const std::lock_guard lock(mutex_);
        return contents_;
    }
    std::vector<std::string> ready_names() const {
        const std::lock_guard lock(mutex_);
        return ready_names_;
    }
    std::vector<std::string> custom_ids() const {
        const std::lock_guard lock(mutex_);
        return custom_ids_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> contents_;
    std::vector<std::string> ready_names_;
    std::vector<std::string> custom_ids_;
};

class GatewayTest : public ::testing::Test {
protected:
    // Stops the client before the members it uses go away. A test that has already taken the
    // result out of run_ must reset client_ first, because waiting on a future that was emptied by
    // get() is undefined.
    ~GatewayTest() override {
        if (client_) {
            runtime_.block_on(client_->shutdown());
            // A future from use_future does not block when it is destroyed, so the wait for the
            // coroutine to end has to be explicit.
            run_.wait_for(kWait);
        }
    }

    // Starts the client in the background with short delays, so that reconnects take milliseconds.
    // The fake must be set up before this call when its settings are to affect the first
    // connection.
    void start_client(std::size_t max_frame_bytes = 1 << 20) {
        GatewayOptions options;
        options.first_backoff = 20ms;
        options.longest_backoff = 100ms;
        options.identify_wait_after_invalid_session = 20ms;
        options.max_frame_bytes = max_frame_bytes;
        options.hello_timeout = 200ms;
        auto rest = std::make_shared<const RestClient>(fake_.api_url(), fake_.token());
        client_ = std::make_shared<GatewayClient>(runtime_, rest, fake_.token(), kBotIntents,
                                                  handler_, options);
        // The coroutine starts on the runtime at once and its final Status arrives in run_;
        // client_ keeps the object alive meanwhile.
        run_ = boost::asio::co_spawn(runtime_.executor(), client_->run(), boost::asio::use_future);
    }

    // Counts the READY events since the start of the test, not since the last call, so a second
    // session is awaited with 2.
    bool wait_for_ready(std::size_t count = 1) {
        return fake_.wait_until([&] { return handler_->ready_names().size() >= count; }, kWait);
    }
    bool wait_for_contents(std::size_t count) {
        return fake_.wait_until([&] { return handler_->contents().size() >= count; }, kWait);
    }
    // Frames are counted across connections too: after one reconnect with a new identify, op 2
    // stands at 2.
    bool wait_for_frames(int op, std::size_t count) {
        return fake_.wait_until([&] { return fake_.frames(op).size() >= count; }, kWait);
    }
    void push_dm(std::uint64_t id, std::string text) {
        fake_.push_message(id, 77, 0, 11, "ada", std::move(text));
    }
    // Settles what is in flight: a message pushed now arrives after everything before it.
    void settle(std::uint64_t id) {
        // Counted before the push: counted after it, the message could already be included and the
        // wait would then ask for one too many.
        const auto before = handler_->contents().size();
        push_dm(id, "settle");
        ASSERT_TRUE(wait_for_contents(before + 1));
    }

    // Members are destroyed in reverse order, so the client and the handler are released before
    // the runtime, and the fake server outlasts them.
    FakeDiscord fake_;
    runtime::Runtime runtime_{2, 2};
    std::shared_ptr<RecordingHandler> handler_ = std::make_shared<RecordingHandler>();
    std::shared_ptr<GatewayClient> client_;
    std::future<Status> run_;
};

TEST_F(GatewayTest, IdentifiesWithTheTokenAndTheThreeIntentsAndHandsOverReady) {
    start_client();
    ASSERT_TRUE(wait_for_ready());
    const auto identifies = fake_.frames(2);
    ASSERT_EQ(identifies.size(), 1U);
    EXPECT_EQ(identifies[0].d["token"], fake_.token());
    // 37376 is 32768 + 4096 + 512, the bits for message content, direct messages and guild
    // messages.
    EXPECT_EQ(identifies[0].d["intents"], 37376);
    EXPECT_EQ(handler_->ready_names(), std::vector<std::string>{"FakeBot"});
}

TEST_F(GatewayTest, DispatchesMessagesAndClicksInTheOrderSent) {
    start_client();
    ASSERT_TRUE(wait_for_ready());
    push_dm(1, "one");
    fake_.push_click(3, 77, 11, "ada", "vesk:deny:ab12:11");
    push_dm(2, "two");
    // The click is not waited for. It was sent between the two messages, so with dispatch in order
    // it has been handled once "two" is there.
    ASSERT_TRUE(wait_for_contents(2));
    EXPECT_EQ(handler_->contents(), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(handler_->custom_ids(), std::vector<std::string>{"vesk:deny:ab12:11"});
}

TEST_F(GatewayTest, HeartbeatsCarryTheLastSequenceAndAcknowledgedOnesKeepTheConnection) {
    fake_.set_heartbeat_interval(250ms);
    start_client();
    ASSERT_TRUE(wait_for_ready());
    push_dm(1, "one");
    ASSERT_TRUE(wait_for_contents(1));
    // Op 1 is the heartbeat. Waiting for three gives the client time to notice a missing
    // acknowledgement, which would show below as a second connection.
    ASSERT_TRUE(wait_for_frames(1, 3));
    EXPECT_EQ(fake_.frames(1).back().d, 2) << "READY was 1, the message 2";
    EXPECT_EQ(fake_.connections(), 1);
}

TEST_F(GatewayTest, ADroppedConnectionResumesWithoutLosingOrDoublingMessages) {
    start_client();
    ASSERT_TRUE(wait_for_ready());
    push_dm(1, "before");
    ASSERT_TRUE(wait_for_contents(1));
    fake_.drop_connection();
    // Pushed while the client has no connection, so these two can reach it only through the replay
    // after the resume.
    push_dm(2, "while away 1");
    push_dm(3, "while away 2");
    ASSERT_TRUE(wait_for_frames(6, 1));
    ASSERT_TRUE(wait_for_contents(3));
    // A doubled message would arrive ahead of "settle" and show in the comparison; checking right
    // after the third message could miss it.
    settle(4);
    EXPECT_EQ(handler_->contents(),
              (std::vector<std::string>{"before", "while away 1", "while away 2", "settle"}));
    const auto resume = fake_.frames(6).at(0);
    EXPECT_EQ(resume.d["session_id"], "fake-session-1");
    // READY had sequence 1 and "before" 2, so the replay has to start after 2.
    EXPECT_EQ(resume.d["seq"], 2);
    EXPECT_EQ(fake_.frames(2).size(), 1U) << "resumed, not identified again";
    EXPECT_EQ(handler_->ready_names().size(), 1U);
}

TEST_F(GatewayTest, EventsReplayedOnResumeThatWereSeenBeforeAreNotDeliveredAgain) {
    // On resume the fake also sends the last two events again, READY with sequence 1 and "first"
    // with 2, ahead of "second".
    fake_.replay_seen_on_resume(2);
    start_client();
    ASSERT_TRUE(wait_for_ready());
    push_dm(1, "first");
    ASSERT_TRUE(wait_for_contents(1));
    fake_.drop_connection();
    push_dm(2, "second");
    ASSERT_TRUE(wait_for_frames(6, 1));
    ASSERT_TRUE(wait_for_contents(2));
    settle(3);
    EXPECT_EQ(handler_->contents(), (std::vector<std::string>{"first", "second", "settle"}));
    EXPECT_EQ(handler_->ready_names().size(), 1U) << "the replayed READY is skipped too";
}

TEST_F(GatewayTest, AHeartbeatThatIsNeverAcknowledgedDropsTheZombieAndResumes) {
    // With a 40 ms interval and no acknowledgements, a connection soon counts as dead although its
    // socket is still open.
    fake_.set_heartbeat_interval(40ms);
    fake_.withhold_acks(true);
    start_client();
    ASSERT_TRUE(wait_for_ready());
    ASSERT_TRUE(wait_for_frames(6, 1));
    // At least 2 and not exactly 2, since further connections may be dropped the same way until
    // acknowledgements are back.
    EXPECT_GE(fake_.connections(), 2);
    // Must come before the push, or the resumed connection would go on being dropped as well.
    fake_.withhold_acks(false);
    push_dm(1, "after the zombie");
    ASSERT_TRUE(wait_for_contents(1));
    EXPECT_EQ(handler_->contents(), std::vector<std::string>{"after the zombie"});
}

TEST_F(GatewayTest, AGatewayThatNeverSaysHelloIsLeftAndTheNextConnectionIdentifies) {
    // Two connections stay silent and are each left after the 200 ms hello timeout; the third gets
    // its hello, which makes 3 connections.
    fake_.withhold_hello(2);
    start_client();
    ASSERT_TRUE(wait_for_ready());
    EXPECT_EQ(fake_.connections(), 3);
    EXPECT_EQ(fake_.frames(2).size(), 1U) << "identified once, on the connection that said hello";
    push_dm(1, "after the silence");
    ASSERT_TRUE(wait_for_contents(1));
}

TEST_F(GatewayTest, AReconnectRequestClosesResumablyAndResumes) {
    start_client();
    ASSERT_TRUE(wait_for_ready());
    // Waiting for READY first matters here: without a session there would be nothing to resume.
    fake_.send_reconnect();
    ASSERT_TRUE(wait_for_frames(6, 1));
    EXPECT_EQ(fake_.last_client_close(), 4900) << "not 1000, which would end the session";
    push_dm(1, "resumed");
    ASSERT_TRUE(wait_for_contents(1));
}

TEST_F(GatewayTest, AnInvalidSessionResumesOrIdentifiesAsItSays) {
    start_client();
    ASSERT_TRUE(wait_for_ready());
    // The flag says whether the session can be resumed: true has to lead to a resume, op 6, and
    // false to a new identify, op 2.
    fake_.send_invalid_session(true);
    ASSERT_TRUE(wait_for_frames(6, 1));
    fake_.send_invalid_session(false);
    // The first identify came from the start of the client, so the new one is the second.
    ASSERT_TRUE(wait_for_frames(2, 2));
    ASSERT_TRUE(wait_for_ready(2));
    push_dm(1, "new session");
    ASSERT_TRUE(wait_for_contents(1));
    // Still one resume, so the client did not try the lost session again after the false flag.
    EXPECT_EQ(fake_.frames(6).size(), 1U);
}

// One close code and what must follow it. The outcome is either one of two keywords or the exact
// error text, and the loop below picks its checks by that.
struct CloseCase {
    std::uint16_t code;
    // "resume", "identify" or the error the run ends with.
    std::string outcome;
};

TEST_F(GatewayTest, EachCloseCodeIsFollowedAsDiscordSays) {
    const std::vector<CloseCase> cases{
        {4000, "resume"},
        {4001, "resume"},
        {4002, "resume"},
        {4003, "resume"},
        {4005, "resume"},
        {4008, "resume"},
        {1001, "resume"},
        {4007, "identify"},
        {4009, "identify"},
        {4004, "gateway closed the connection: authentication failed (4004)"},
        {4010, "gateway closed the connection: invalid shard (4010)"},
        {4011, "gateway closed the connection: sharding required (4011)"},
        {4012, "gateway closed the connection: invalid API version (4012)"},
        {4013, "gateway closed the connection: invalid intents (4013)"},
        {4014, "gateway closed the connection: disallowed intents (4014)"},
    };
    // Each code gets its own fake, handler and client, so frame and connection counts start from
    // zero; only the runtime is shared.
    for (const auto& c : cases) {
        FakeDiscord fake;
        auto handler = std::make_shared<RecordingHandler>();
        GatewayOptions options;
        options.first_backoff = 10ms;
        options.identify_wait_after_invalid_session = 10ms;
        auto client = std::make_shared<GatewayClient>(
            runtime_, std::make_shared<const RestClient>(fake.api_url(), fake.token()),
            fake.token(), kBotIntents, handler, options);
        auto run =
            boost::asio::co_spawn(runtime_.executor(), client->run(), boost::asio::use_future);
        ASSERT_TRUE(fake.wait_until([&] { return handler->ready_names().size() == 1; }, kWait));
        // Closed after READY, so a session exists and a resume is possible where the code allows
        // it.
        fake.close_with(c.code);
        if (c.outcome == "resume" || c.outcome == "identify") {
            const int op = c.outcome == "resume" ? 6 : 2;
            // An identify was already sent on connecting, so a new one makes two, while a first
            // resume makes one. For 4007 the wait is for two op 2 frames, for 4000 for one op 6
            // frame.
            const std::size_t count = c.outcome == "resume" ? 1 : 2;
            EXPECT_TRUE(fake.wait_until([&] { return fake.frames(op).size() >= count; }, kWait))
                << c.code;
            // After a code that allows going on, the run does not end by itself; the shutdown ends
            // it, and with success.
            runtime_.block_on(client->shutdown());
            ASSERT_EQ(run.wait_for(kWait), std::future_status::ready) << c.code;
            EXPECT_TRUE(run.get().has_value()) << c.code;
        } else {
            // No shutdown is called here, so a finished run means that the client gave up on its
            // own.
            ASSERT_EQ(run.wait_for(kWait), std::future_status::ready) << c.code;
            const Status ended = run.get();
            ASSERT_FALSE(ended.has_value()) << c.code;
            EXPECT_EQ(ended.error(), c.outcome);
            EXPECT_EQ(fake.connections(), 1) << c.code << " is not retried";
        }
    }
}

TEST_F(GatewayTest, ARefusedTokenEndsTheRunWithTheRefusal) {
    // Both the REST client and the gateway client get the wrong token, and the run already ends at
    // the address lookup. The client is a local one, so client_ stays null and the destructor has
    // nothing to stop.
    auto rest = std::make_shared<const RestClient>(fake_.api_url(), "wrong-token");
    auto client =
        std::make_shared<GatewayClient>(runtime_, rest, "wrong-token", kBotIntents, handler_);
    auto run = boost::asio::co_spawn(runtime_.executor(), client->run(), boost::asio::use_future);
    ASSERT_EQ(run.wait_for(kWait), std::future_status::ready);
    const Status ended = run.get();
    ASSERT_FALSE(ended.has_value());
    EXPECT_EQ(ended.error(),
              "cannot find the gateway: GET /gateway/bot failed: HTTP 401: 401: Unauthorized");
    EXPECT_EQ(ended.error().find("wrong-token"), std::string::npos);
}

TEST_F(GatewayTest, AGatewayLookupThatFailsIsTriedAgainUntilItAnswers) {
    fake_.fail_next_gateway_lookups(3);
    start_client();
    ASSERT_TRUE(wait_for_ready());
    // Three failed lookups and the one that answers make 4 calls, and a connection is opened after
    // the last.
    EXPECT_EQ(fake_.calls("/gateway/bot").size(), 4U);
    EXPECT_EQ(fake_.connections(), 1);
}

TEST_F(GatewayTest, BadFramesAndUnknownEventsAreSkippedAndTheConnectionStays) {
    start_client();
    ASSERT_TRUE(wait_for_ready());
    // The bad input goes from the outside in: no JSON, JSON that is not an object, an op of the
    // wrong type, an unknown op, an unknown event, and then known events with unusable or absent
    // fields.
    fake_.send_raw("this is not json");
    fake_.send_raw("[1,2,3]");
    fake_.send_raw(R"({"op":"zero"})");
    fake_.send_raw(R"({"op":99,"d":{}})");
    fake_.dispatch("SOMETHING_NEW", {{"x", 1}});
    fake_.dispatch("MESSAGE_CREATE", {{"id", "not a number"}, {"channel_id", "77"}});
    fake_.dispatch("MESSAGE_CREATE", {{"id", "5"}, {"channel_id", "77"}});
    fake_.dispatch("INTERACTION_CREATE", {{"type", 3}});
    // A good message at the end marks the point where everything before it has been read. The
    // exact comparison then shows that none of the bad events reached the handler as a message.
    push_dm(6, "still here");
    ASSERT_TRUE(wait_for_contents(1));
    EXPECT_EQ(handler_->contents(), std::vector<std::string>{"still here"});
    EXPECT_EQ(fake_.connections(), 1);
}

TEST_F(GatewayTest, AnOversizedFrameDropsTheConnectionAndTheSessionResumes) {
    start_client(4096);
    ASSERT_TRUE(wait_for_ready());
    // The 8192 letters alone are twice the limit of 4096. The frame is valid JSON, so its size is
    // what makes the client drop the connection.
    fake_.send_raw(R"({"op":0,"s":null,"t":"BIG","d":")" + std::string(8192, 'x') + R"("})");
    ASSERT_TRUE(wait_for_frames(6, 1));
    push_dm(1, "after the big one");
    ASSERT_TRUE(wait_for_contents(1));
}

TEST_F(GatewayTest, ShutdownClosesNormallyAndEndsTheRunWithSuccess) {
    start_client();
    ASSERT_TRUE(wait_for_ready());
    runtime_.block_on(client_->shutdown());
    ASSERT_EQ(run_.wait_for(kWait), std::future_status::ready);
    EXPECT_TRUE(run_.get().has_value());
    // The run can end before the fake has recorded the close frame, so the code is waited for and
    // not read at once.
    ASSERT_TRUE(fake_.wait_until([&] { return fake_.last_client_close().has_value(); }, kWait));
    EXPECT_EQ(fake_.last_client_close(), 1000);
    // get() has emptied run_, so the destructor must skip its shutdown and wait, which it does
    // when client_ is null.
    client_.reset();
}

} // namespace
} // namespace tarn::platform::discord
