/*
 * Runs a bot adapter over local HTTP against a fake Bot API and checks traffic both ways. Inbound,
 * a test queues updates in the fake, starts the adapter and reads what its poll loop puts in the
 * shared queue; the recorded getUpdates queries then show which offset was confirmed. Outbound,
 * sends are run to completion on the runtime and compared with the recorded request bodies.
 * Updates and faults are queued before start, because polling begins once start succeeds. A test
 * that gets a bot running also stops it before the fixture goes away.
 */
#include "channels/telegram/adapter.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "channels/telegram/polling.hpp"
#include "fakes/fake_telegram.hpp"
#include "fakes/http_server.hpp"

namespace tarn::channels::telegram {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using ::tarn::testing::FakeTelegramBotApi;
using ::tarn::testing::TelegramFault;
using ::tarn::testing::TelegramSender;

// Id, first name and user name. Her messages are expected with sender "99" and sender_name
// "ada_l": the user name wins over the first name.
const TelegramSender kAda{99, "Ada", "ada_l"};

// A bot adapter on its own runtime, pointed at the fake.
class TelegramAdapterTest : public ::testing::Test {
protected:
    // The send tests use the adapter as it comes from here, without start(), so sending does not
    // depend on a running poll.
    std::shared_ptr<TelegramAdapter> adapter(const std::string& token) {
        return std::make_shared<TelegramAdapter>(runtime_, fake_.base_url(), token);
    }

    // Blocks until the adapter has its answer to getMe or has failed; after a success the polling
    // goes on in the runtime. The id "tg-main" is the one expected back as channel_id on forwarded
    // messages.
    Status start(TelegramAdapter& bot) { return runtime_.block_on(bot.start("tg-main", inbound_)); }

    // A whole text, from its first part.
    SendOutcome send(TelegramAdapter& bot, std::string chat_id, std::string text) {
        // A fresh progress counts no delivered parts, so each call posts its text from the start.
        // A test that resumes a send has to keep its own progress between calls.
        PartProgress progress;
        return runtime_.block_on(bot.send_message(std::move(chat_id), std::move(text), progress));
    }

    // The next message of the inbound queue, or none within `limit`.
    std::optional<InboundMessage> receive(std::chrono::milliseconds limit = 10s) {
        using namespace asio::experimental::awaitable_operators;
        // The coroutine takes the queue and the limit as parameters, which live in its own frame,
        // so it does not lean on captures held by the lambda object.
        auto queue = inbound_;
        auto waited = runtime_.block_on(
            [](InboundSender queue,
               std::chrono::milliseconds limit) -> asio::awaitable<std::optional<InboundMessage>> {
                asio::steady_timer timer(co_await asio::this_coro::executor, limit);
                // The operator ends with whichever side completes first and cancels the other.
                // Index 0 is the queue and index 1 the timer, so a quiet queue gives nullopt after
                // `limit` instead of blocking the test for good.
                auto first = co_await (queue->receive() || timer.async_wait(asio::use_awaitable));
                if (first.index() == 0) {
                    co_return std::get<0>(std::move(first));
                }
                co_return std::nullopt;
            }(std::move(queue), limit));
        return waited;
    }

    // Query strings in the order the polls arrived. Callers first make sure that enough polls were
    // recorded, for example two before they read element 1, since the next poll may still be on
    // its way when a message is received.
    std::vector<std::string> poll_queries() const {
        std::vector<std::string> queries;
        for (const auto& call : fake_.calls("getUpdates")) {
            queries.push_back(call.query);
        }
        return queries;
    }

    platform::runtime::Runtime runtime_{2, 4};
    // Declared after the runtime: it goes first, so a held poll returns before the runtime joins.
    FakeTelegramBotApi fake_;
    // Takes its executor from the runtime, so it has to be declared after it. The adapters of a
    // test write to this queue and receive() reads from it.
    InboundSender inbound_ = std::make_shared<InboundQueue>(runtime_.executor());
};

TEST_F(TelegramAdapterTest, ForwardsTextsAndCaptionsAndConfirmsEveryUpdate) {
    fake_.push_message(42, kAda, "first");
    // An edit carries an id but no "message" key, so it yields nothing. That the receive after
    // "first" returns the photo shows it.
    Json edited = {{"edited_message", {{"chat", {{"id", 42}}}, {"text", "changed"}}}};
    fake_.push_update(edited);
    // No text and no user name here: the caption has to become the prompt, and the first name the
    // sender name.
    Json photo = {{"message",
                   {{"chat", {{"id", -100123}}},
                    {"from", {{"id", 100}, {"is_bot", false}, {"first_name", "Grace"}}},
                    {"caption", "a photo"}}}};
    // The id the fake gave the newest of the three updates. The next offset is worked out from it.
    const auto last = fake_.push_update(photo);

    auto bot = adapter(fake_.token());
    ASSERT_TRUE(start(*bot).has_value());
    // The first two fields stay empty although start was given a channel id; the bot name is the
    // one the fake reports.
    EXPECT_EQ(bot->status(),
              (ChannelStatus{"", "", "telegram", true, std::string("fake_bot"), std::nullopt}));

    const auto text = receive();
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->chat_id, "tg:42");
    EXPECT_EQ(text->sender, "99");
    EXPECT_EQ(text->sender_name, "ada_l");
    EXPECT_EQ(text->prompt, "first");
    EXPECT_EQ(text->channel_id, "tg-main");
    const auto caption = receive();
    ASSERT_TRUE(caption.has_value());
    EXPECT_EQ(caption->chat_id, "tg:-100123");
    EXPECT_EQ(caption->sender_name, "Grace");
    EXPECT_EQ(caption->prompt, "a photo");

    ASSERT_TRUE(fake_.wait_for_calls("getUpdates", 2, 10s));
    const auto queries = poll_queries();
    // Before any update has been handled there is no offset to send.
    EXPECT_EQ(queries[0], "timeout=30");
    // An offset one past the highest id confirms everything up to it, the edit included: with a
    // last id of 1002 the query would end in offset=1003.
    EXPECT_EQ(queries[1], fmt::format("timeout=30&offset={}", last + 1));
    // The second poll is held open by the server: a real long poll.
    for (int i = 0; i < 100 && fake_.held_polls() == 0; ++i) {
        // A hundred steps of 20 ms give the hold up to 2 s to show, as a poll that has been
        // recorded need not be held yet.
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(fake_.held_polls(), 1U);
    bot->stop();
}

// Three updates with nothing to forward stand before a real one. The first receive must return the
// real one, and the next offset must lie past all four, or the server would hand out the skipped
// ones again.
TEST_F(TelegramAdapterTest, BotMessagesAndStickersAreConfirmedButNotForwarded) {
    // The fourth field marks the sender as a bot, which is enough to keep the text from being
    // forwarded.
    fake_.push_message(42, TelegramSender{7, "Other", "other_bot", true}, "beep");
    fake_.push_update({{"message", {{"chat", {{"id", 42}}}, {"sticker", {{"file_id", "x"}}}}}});
    fake_.push_message(42, kAda, "");
    const auto after = fake_.push_message(42, kAda, "real one");
    auto bot = adapter(fake_.token());
    ASSERT_TRUE(start(*bot).has_value());
    const auto message = receive();
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->prompt, "real one");
    ASSERT_TRUE(fake_.wait_for_calls("getUpdates", 2, 10s));
    EXPECT_EQ(poll_queries()[1], fmt::format("timeout=30&offset={}", after + 1));
    bot->stop();
}

// One update that does not read fails only itself: the messages around it are forwarded and
// the next poll confirms it with the rest.
TEST_F(TelegramAdapterTest, AnUpdateThatDoesNotReadIsSkippedAndConfirmed) {
    fake_.push_message(42, kAda, "before");
    // The sender id is a string where a number is expected, so this update does not decode
    // although its update_id does.
    const auto poison =
        fake_.push_update({{"message",
                            {{"chat", {{"id", 42}}},
                             {"from", {{"id", "99"}, {"is_bot", false}, {"first_name", "Eve"}}},
                             {"text", "poison"}}}});
    // A missing sender is allowed, and so is the unknown key "x": this one is forwarded.
    fake_.push_update({{"message", {{"chat", {{"id", 42}}}, {"text", "no sender"}}}, {"x", 1}});
    const auto last = fake_.push_message(42, kAda, "after");
    auto bot = adapter(fake_.token());
    ASSERT_TRUE(start(*bot).has_value());
    std::vector<std::string> prompts;
    // Four updates were queued and three messages are read. Had the unreadable one been forwarded,
    // "poison" would turn up in second place.
    for (int i = 0; i < 3; ++i) {
        const auto message = receive();
        ASSERT_TRUE(message.has_value()) << "message " << i;
        prompts.push_back(message->prompt);
    }
    EXPECT_EQ(prompts, (std::vector<std::string>{"before", "no sender", "after"}));
    ASSERT_TRUE(fake_.wait_for_calls("getUpdates", 2, 10s));
    EXPECT_EQ(poll_queries()[1], fmt::format("timeout=30&offset={}", last + 1));
    // The unreadable id lies below the last one, so the offset checked above confirms it too.
    EXPECT_GT(last, poison);
    bot->stop();
}

// An id given three times in one answer is handled once; the largest id there is cannot be
// confirmed past, and is still handled once however often the server repeats it.
TEST_F(TelegramAdapterTest, EachUpdateIdIsHandledOnce) {
    // Writes the update_id by hand, which push_message leaves to the fake; the test needs repeated
    // and extreme ids.
    const auto message = [](std::int64_t id, const std::string& text) {
        return Json{{"update_id", id},
                    {"message",
                     {{"chat", {{"id", 42}}},
                      {"from", {{"id", 99}, {"is_bot", false}, {"first_name", "Ada"}}},
                      {"text", text}}}};
    };
    for (int i = 0; i < 3; ++i) {
        fake_.push_raw_update(message(5000, "thrice"));
    }
    // This id is 9223372036854775807. One past it does not fit in a signed 64-bit number, so the
    // offset can only stay on the id itself, and the server goes on repeating the update.
    fake_.push_raw_update(message(std::numeric_limits<std::int64_t>::max(), "the last id"));
    auto bot = adapter(fake_.token());
    ASSERT_TRUE(start(*bot).has_value());
    const auto first = receive();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->prompt, "thrice");
    const auto second = receive();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->prompt, "the last id");
    // The server keeps answering the last update: the poll asks again, and forwards nothing.
    ASSERT_TRUE(fake_.wait_for_calls("getUpdates", 2, 10s));
    // The offset cannot hold back the repeats here, so a second of silence means that the adapter
    // knows the id as handled.
    EXPECT_EQ(receive(1s), std::nullopt);
    EXPECT_EQ(poll_queries()[1],
              fmt::format("timeout=30&offset={}", std::numeric_limits<std::int64_t>::max()));
    bot->stop();
}

// The bridge decides whether to answer: it gets the question with its answer attached.
TEST_F(TelegramAdapterTest, HandsChatIdOnWithItsAnswer) {
    fake_.push_message(-100123, kAda, "/chatid@fake_bot");
    fake_.push_message(-100123, kAda, "after");
    auto bot = adapter(fake_.token());
    ASSERT_TRUE(start(*bot).has_value());
    const auto question = receive();
    ASSERT_TRUE(question.has_value());
    EXPECT_EQ(question->chat_id, "tg:-100123");
    EXPECT_EQ(question->sender, "99");
    // An assertion that ends the test, because the pointer is dereferenced further down.
    ASSERT_NE(question->chat_id_question, nullptr);
    const auto message = receive();
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->prompt, "after");
    EXPECT_EQ(message->chat_id_question, nullptr);
    // The later message has already come through, so the adapter has moved past the command
    // without posting a reply of its own.
    EXPECT_TRUE(fake_.calls("sendMessage").empty());
    // The reply is posted when the holder of the question runs answer(), which is awaitable and
    // goes out through sendMessage.
    runtime_.block_on(question->chat_id_question->answer());
    const auto replies = fake_.calls("sendMessage");
    ASSERT_EQ(replies.size(), 1U);
    // A number here, whereas send_message posts the chat id as a string.
    EXPECT_EQ(replies[0].body["chat_id"], -100123);
    EXPECT_EQ(replies[0].body["text"],
              "Chat ID: `-100123`\nUse this ID to bind an agent to this chat.");
    EXPECT_EQ(replies[0].body["parse_mode"], "Markdown");
    bot->stop();
}

TEST_F(TelegramAdapterTest, StartFailsWithTheApiTextAndStartsNoPoll) {
    // A token the fake does not know. The API's description becomes the error without any prefix.
    auto wrong = adapter("4242:revoked");
    EXPECT_EQ(start(*wrong).error(), "Unauthorized");
    EXPECT_FALSE(wrong->status().connected);

    // The fault's answer does not decode as a Bot API reply. Just the prefix is compared, because
    // the rest is the reader's own wording.
    fake_.fail_next("getMe", TelegramFault::ServerError);
    auto bad_gateway = adapter(fake_.token());
    EXPECT_TRUE(start(*bad_gateway).error().starts_with("Invalid Telegram response: "));

    fake_.fail_next("getMe", TelegramFault::DroppedConnection);
    auto dropped = adapter(fake_.token());
    const auto dropped_error = start(*dropped).error();
    EXPECT_TRUE(dropped_error.starts_with("Failed to connect to Telegram: ")) << dropped_error;
    // The token is part of the request path, so an error that quoted the address would give it
    // away.
    EXPECT_EQ(dropped_error.find(fake_.token()), std::string::npos) << dropped_error;

    // That no poll was started can be seen only after leaving it time to show up.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(fake_.calls("getUpdates").empty());
}

// A plain HTTP server stands in for the fake here, as the answers leave out fields: ok without a
// result, and a refusal without a description. Each has its own fallback text.
TEST(TelegramAdapterStart, AnswersWithoutBotInfoOrDescription) {
    platform::runtime::Runtime runtime(2, 2);
    ::tarn::testing::LoopbackHttpServer server;
    server.route("/bot1:a/getMe",
                 [](const auto&, auto& reply) { reply.send(200, R"({"ok":true})"); });
    server.route("/bot1:b/getMe",
                 [](const auto&, auto& reply) { reply.send(200, R"({"ok":false})"); });
    auto inbound = std::make_shared<InboundQueue>(runtime.executor());
    TelegramAdapter empty(runtime, server.url(""), "1:a");
    EXPECT_EQ(runtime.block_on(empty.start("c", inbound)).error(), "No bot info returned");
    TelegramAdapter refused(runtime, server.url(""), "1:b");
    EXPECT_EQ(runtime.block_on(refused.start("c", inbound)).error(), "Unknown error");

    ::tarn::testing::RefusingPort closed;
    TelegramAdapter unreachable(runtime, closed.url(""), "1:secret-token");
    const auto error = runtime.block_on(unreachable.start("c", inbound)).error();
    EXPECT_TRUE(error.starts_with("Failed to connect to Telegram: ")) << error;
    EXPECT_EQ(error.find("secret-token"), std::string::npos) << error;
    // Requests go to /bot<token>/getMe. Finding no "/bot" shows that the address as a whole is
    // left out of the error, beyond the token itself.
    EXPECT_EQ(error.find("/bot"), std::string::npos) << error;
}

TEST_F(TelegramAdapterTest, ABotWithoutUserNameGoesByItsFirstName) {
    // With no user name the status falls back on the first name, the same rule as for the senders
    // of messages.
    fake_.set_bot("Helper", std::nullopt);
    auto bot = adapter(fake_.token());
    ASSERT_TRUE(start(*bot).has_value());
    EXPECT_EQ(bot->status().bot_name, "Helper");
    bot->stop();
}

TEST_F(TelegramAdapterTest, RefusedAndDroppedPollsKeepTheOffsetAndRetry) {
    // The faults are used up in order: the first poll is refused, the second loses its connection
    // and the third gets the update.
    fake_.fail_next("getUpdates", TelegramFault::TooManyRequests);
    fake_.fail_next("getUpdates", TelegramFault::DroppedConnection);
    fake_.push_message(42, kAda, "survives");
    auto bot = adapter(fake_.token());
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(start(*bot).has_value());
    // Twice the usual limit, to leave room for the waits that may follow the two failed polls.
    const auto message = receive(20s);
    // Taken before the message is checked, so that a missing message does not end the test with
    // stderr still captured.
    const std::string errors = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->prompt, "survives");
    const auto queries = poll_queries();
    // At least three, since a fourth poll may already have gone out once the message is here.
    ASSERT_GE(queries.size(), 3U);
    // Neither the refusal nor the broken answer moved the offset.
    EXPECT_EQ(queries[0], "timeout=30");
    EXPECT_EQ(queries[1], "timeout=30");
    EXPECT_EQ(queries[2], "timeout=30");
    // Only the transport failure is reported, without the address or the token.
    EXPECT_NE(errors.find("[telegram] polling error: "), std::string::npos) << errors;
    EXPECT_EQ(errors.find(fake_.token()), std::string::npos) << errors;
    EXPECT_EQ(errors.find("getUpdates"), std::string::npos) << errors;
    bot->stop();
}

TEST_F(TelegramAdapterTest, StopEndsPollingAfterTheHeldPollReturns) {
    // Stop lets an open poll run out instead of cutting it off, so the hold is shortened to make
    // the end of polling visible within the test.
    fake_.set_poll_hold_limit(300ms);
    auto bot = adapter(fake_.token());
    ASSERT_TRUE(start(*bot).has_value());
    ASSERT_TRUE(fake_.wait_for_calls("getUpdates", 1, 5s));
    bot->stop();
    // A second stop has to be harmless.
    bot->stop();
    // Three times the hold limit, so a poll that was open at the stop has returned before the
    // count is taken. The count must then stay the same over another such wait.
    std::this_thread::sleep_for(900ms);
    const auto polls = fake_.calls("getUpdates").size();
    std::this_thread::sleep_for(900ms);
    EXPECT_EQ(fake_.calls("getUpdates").size(), polls);
    // One poll was seen before the stop; one more may have slipped out just ahead of it.
    EXPECT_LE(polls, 2U);
    // Stop leaves the reported state as it was.
    EXPECT_TRUE(bot->status().connected);
}

TEST_F(TelegramAdapterTest, SendsLongRepliesInPartsAndStopsAtAFailedPart) {
    auto bot = adapter(fake_.token());
    // 5000 characters without a line break: the cut falls at 4096, Telegram's limit for one
    // message, and leaves 904 for the second part.
    const std::string reply = std::string(4096, 'a') + std::string(904, 'b');
    ASSERT_TRUE(send(*bot, "tg:-100123", reply).has_value());
    auto sent = fake_.calls("sendMessage");
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_EQ(sent[0].body["chat_id"], "-100123");
    EXPECT_EQ(sent[0].body["text"], std::string(4096, 'a'));
    EXPECT_EQ(sent[0].body["parse_mode"], "Markdown");
    EXPECT_EQ(sent[1].body["text"], std::string(904, 'b'));

    // Without the prefix the chat id goes as it is, still as a string.
    ASSERT_TRUE(send(*bot, "12345", "hi").has_value());
    EXPECT_EQ(fake_.calls("sendMessage").back().body["chat_id"], "12345");

    // A part that does not go through ends the send: the rest is not posted.
    const std::string two_parts = std::string(4096, 'c') + "\n" + std::string(10, 'd');
    fake_.fail_next("sendMessage", TelegramFault::DroppedConnection);
    const auto failed = send(*bot, "tg:1", two_parts);
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().error.starts_with("Failed to send Telegram message: "))
        << failed.error().error;
    EXPECT_EQ(failed.error().error.find(fake_.token()), std::string::npos);
    // A broken connection says nothing against the chat or the text, so the send may be tried
    // again.
    EXPECT_TRUE(failed.error().transient);
    // The fake records the part whose connection it dropped. That this is still the last text
    // shows that the ten d's were not posted.
    EXPECT_EQ(fake_.sent_texts().back(), std::string(4096, 'c'));
}

TEST_F(TelegramAdapterTest, ASendResumesAfterThePartsAlreadyDelivered) {
    auto bot = adapter(fake_.token());
    const std::string first(4096, 'a');
    const std::string second(4096, 'b');
    const std::string third = "the end";
    const std::string reply = first + "\n" + second + "\n" + third;
    std::vector<std::size_t> heard;
    // The count of delivered parts, and a callback that hears the new count after a part with more
    // to follow.
    PartProgress progress{0, [&](std::size_t delivered) { heard.push_back(delivered); }};

    // The second part meets a server fault: the first stays delivered and counted.
    fake_.fail_next("sendMessage", TelegramFault::ServerError, 1, 1);
    const auto failed = runtime_.block_on(bot->send_message("tg:1", reply, progress));
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().transient);
    // The count refers to the parts this reply is cut into, so a retry has to pass the same text
    // along with the same progress.
    EXPECT_EQ(progress.delivered, 1U);
    EXPECT_EQ(heard, std::vector<std::size_t>{1});

    // Tried again, it posts from the second part on; the last part is counted, not announced.
    ASSERT_TRUE(runtime_.block_on(bot->send_message("tg:1", reply, progress)).has_value());
    EXPECT_EQ(progress.delivered, 3U);
    EXPECT_EQ(heard, (std::vector<std::size_t>{1, 2}));
    // The second part is listed twice because the failed attempt was recorded too; the first part
    // was not posted again.
    EXPECT_EQ(fake_.sent_texts(), (std::vector<std::string>{first, second, second, third}));

    // Every part delivered: nothing is posted again.
    ASSERT_TRUE(runtime_.block_on(bot->send_message("tg:1", reply, progress)).has_value());
    // Still the four calls from before: with 3 of 3 parts counted there is nothing left to post.
    EXPECT_EQ(fake_.calls("sendMessage").size(), 4U);
}

TEST_F(TelegramAdapterTest, TellsARefusedSendFromOneToTryAgain) {
    auto bot = adapter(fake_.token());
    struct Case {
        TelegramFault fault;
        SendFailure failure;
    };
    // Rate limits and server faults are transient, and the 429 also gives the wait of 3 s. A
    // refused token is final but not the chat's doing. The 400 and 403 answers mark the chat as
    // refused.
    const std::vector<Case> cases = {
        {TelegramFault::TooManyRequests,
         {"Failed to send Telegram message: Too Many Requests: retry after 3", true, 3s}},
        {TelegramFault::ServerError,
         {"Failed to send Telegram message: HTTP 502 Bad Gateway", true}},
        {TelegramFault::Unauthorized, {"Failed to send Telegram message: Unauthorized", false}},
        {TelegramFault::BadRequest,
         {.error = std::string("Failed to send Telegram message: ") +
                   FakeTelegramBotApi::kBadRequestDescription,
          .chat_refused = true}},
        {TelegramFault::Blocked,
         {.error = "Failed to send Telegram message: Forbidden: bot was blocked by the user",
          .chat_refused = true}},
    };
    for (const auto& [fault, failure] : cases) {
        fake_.fail_next("sendMessage", fault);
        const auto sent = send(*bot, "tg:1", "hello");
        ASSERT_FALSE(sent.has_value()) << failure.error;
        // Compares the whole failure, so a wait or a chat_refused flag that does not belong there
        // fails the case as well.
        EXPECT_EQ(sent.error(), failure);
    }
    // The same adapter still sends once the faults are used up: no failure before it shuts the bot
    // off.
    EXPECT_TRUE(send(*bot, "tg:1", "hello").has_value());
}

TEST_F(TelegramAdapterTest, TypingPostsTheChatActionAndNeverFails) {
    auto bot = adapter(fake_.token());
    runtime_.block_on(bot->send_typing("tg:-100123"));
    const auto actions = fake_.calls("sendChatAction");
    ASSERT_EQ(actions.size(), 1U);
    // Compared as text, which also fixes the key order and the chat id as a string without its
    // prefix.
    EXPECT_EQ(to_json_text(actions[0].body), R"({"chat_id":"-100123","action":"typing"})");

    ::tarn::testing::RefusingPort closed;
    TelegramAdapter unreachable(runtime_, closed.url(""), fake_.token());
    // There is no result to look at. The check is that the call returns, without an exception,
    // when the port refuses the connection.
    runtime_.block_on(unreachable.send_typing("-1"));
}

TEST(TelegramPolling, AsksForUpdatesAfterTheOffset) {
    EXPECT_EQ(updates_query(std::nullopt), "getUpdates?timeout=30");
    // The offset is written as given; adding one to the last handled id is up to the caller.
    EXPECT_EQ(updates_query(1001), "getUpdates?timeout=30&offset=1001");
}

} // namespace
} // namespace tarn::channels::telegram
