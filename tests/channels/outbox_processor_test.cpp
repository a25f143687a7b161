#include "channels/outbox/processor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <boost/asio/post.hpp>
#include <fmt/format.h>

#include "channels/outbox/claim.hpp"
#include "fakes/fake_discord.hpp"
#include "fakes/fake_telegram.hpp"
#include "support/channels_harness.hpp"
#include "support/scoped_env.hpp"
#include "support/sync_test_db.hpp"

namespace tarn::channels::outbox {
namespace {

using namespace std::chrono_literals;
using ::tarn::testing::ChannelsHarness;
using ::tarn::testing::exec;
using ::tarn::testing::FakeTelegramBotApi;
using ::tarn::testing::rows;
using ::tarn::testing::TelegramFault;

// A harness with the fake bot connected as channel "tg-main".
class OutboxProcessor : public ::testing::Test {
protected:
    OutboxProcessor() {
        // Short polls, so the harness's runtime is not held up by one at its end.
        fake_.set_poll_hold_limit(200ms);
        const Json status = harness_.ok("connect_channel", {{"id", "tg-main"},
                                                            {"name", "Support"},
                                                            {"platform", "telegram"},
                                                            {"token", fake_.token()}});
        EXPECT_EQ(status["connected"], true);
    }

    void insert(const std::string& id, const std::string& bot, const std::string& channel,
                const std::string& kind, const std::string& content,
                const std::string& extra_columns = "", const std::string& extra_values = "") {
        insert_row(id, bot, channel, "tg:-100123", kind, content, extra_columns, extra_values);
    }

    // A text row to another chat, written in one statement, so that a running processor never
    // sees it with the wrong chat.
    void insert_to_chat(const std::string& id, const std::string& channel, const std::string& chat,
                        const std::string& content) {
        insert_row(id, "__channel_system__", channel, chat, "message", content, "", "");
    }

    void insert_row(const std::string& id, const std::string& bot, const std::string& channel,
                    const std::string& chat, const std::string& kind, const std::string& content,
                    const std::string& extra_columns, const std::string& extra_values) {
        // Rows are created a second apart, in the order of the calls.
        const std::string created = "strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-" +
                                    std::to_string(100 - rows_++) + " seconds')";
        auto connection = harness_.connect();
        exec(connection, "INSERT INTO outbound_channel_messages (id, bot_id, channel_id, chat_id, "
                         "message_id, kind, content, created_at" +
                             extra_columns + ") VALUES ('" + id + "', '" + bot + "', '" + channel +
                             "', '" + chat + "', '" + id + "-m', '" + kind + "', '" + content +
                             "', " + created + extra_values + ")");
    }

    // What the processor keeps from pass to pass; rows of saved channels wait `channel_wait`.
    OutboxServices services(ChannelWaits::Clock::duration channel_wait = kChannelWaitLimit) {
        const auto& app = harness_.app();
        return OutboxServices{harness_.database(),
                              app.state<database::write_gate::SyncRuntimeState>(),
                              app.state<bots::BotManager>(),
                              app.state<bridge::ChannelBridge>(),
                              std::nullopt,
                              ChannelWaits(channel_wait)};
    }

    Result<bool> next() { return harness_.run(process_next(services_)); }

    // A connection the interface keeps, and whether it reconnects at start.
    void save_channel(const std::string& id, bool reconnects) {
        auto connection = harness_.connect();
        exec(connection,
             "INSERT INTO channels (id, name, platform, auto_connect_enabled) VALUES ('" + id +
                 "', 'Saved', 'telegram', " + (reconnects ? "1" : "0") + ")");
    }

    void connect(const std::string& id) {
        harness_.ok(
            "connect_channel",
            {{"id", id}, {"name", "Later"}, {"platform", "telegram"}, {"token", fake_.token()}});
    }

    // Makes a row that waits to be tried again due now.
    void make_due(const std::string& id) {
        auto connection = harness_.connect();
        exec(connection, "UPDATE outbound_channel_messages SET retry_at = "
                         "strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-1 seconds') WHERE id = '" +
                             id + "'");
    }

    // Seconds from the row's failed claim to its next try.
    Json retry_in(const std::string& id) {
        auto connection = harness_.connect();
        return rows(connection, "SELECT CAST(round((julianday(retry_at) - julianday(updated_at)) "
                                "* 86400) AS INTEGER) AS wait FROM outbound_channel_messages "
                                "WHERE id = '" +
                                    id + "'")[0]["wait"];
    }

    Json row(const std::string& id) {
        auto connection = harness_.connect();
        return rows(connection, "SELECT status, attempts, last_error, sent_at IS NOT NULL AS sent "
                                "FROM outbound_channel_messages WHERE id = '" +
                                    id + "'")[0];
    }

    // A text of three parts: two that fill a message each, and a short end.
    static std::vector<std::string> three_parts() {
        return {std::string(4096, 'a'), std::string(4096, 'b'), "the end"};
    }

    int rows_ = 0;
    ::tarn::testing::FakeTelegramBotApi fake_;
    ::tarn::testing::ScopedEnv endpoint_{{"VESKTARN_TELEGRAM_API_URL", fake_.base_url()}};
    ChannelsHarness harness_;
    OutboxServices services_ = services();
};

TEST_F(OutboxProcessor, DeliversTextsAndApprovalsAndFailsWhatCannotGo) {
    ChannelApprovalRequest request{"Run Shell Command", "d",         "ls -la", "99", "ab12", false,
                                   "telegram",          std::nullopt};
    const std::string payload = to_json_text(json::write(request));
    insert("text", "__channel_system__", "tg-main", "message", "hello chat");
    insert("ask", "__channel_system__", "tg-main", "approval_request", "", ", payload_json",
           ", '" + payload + "'");
    insert("nowhere", "__channel_system__", "tg-gone", "message", "lost");
    insert("odd", "__channel_system__", "tg-main", "Message", "x");
    insert("empty-ask", "__channel_system__", "tg-main", "approval_request", "", ", payload_json",
           ", '  '");
    insert("bad-ask", "__channel_system__", "tg-main", "approval_request", "", ", payload_json",
           ", '{\"title\":1}'");
    for (int i = 0; i < 6; ++i) {
        const auto handled = next();
        ASSERT_TRUE(handled.has_value()) << handled.error();
        EXPECT_TRUE(*handled);
    }
    EXPECT_EQ(next(), Result<bool>(false));

    EXPECT_EQ(row("text"),
              Json::parse(R"({"attempts":1,"last_error":null,"sent":1,"status":"sent"})"));
    EXPECT_EQ(row("ask")["status"], "sent");
    EXPECT_EQ(fake_.sent_texts(),
              (std::vector<std::string>{"hello chat",
                                        "Needs approval to run shell command.\n"
                                        "`ls -la`\n"
                                        "Reply `/approve ab12` or `/deny ab12`.\n"
                                        "Use `/approve-all` to allow the rest of this session."}));
    EXPECT_EQ(fake_.calls("sendMessage")[0].body["chat_id"], "-100123");
    EXPECT_EQ(row("nowhere")["last_error"], "No connected channel with id tg-gone");
    EXPECT_EQ(row("odd")["last_error"], "Unsupported outbound channel message kind 'Message'");
    EXPECT_EQ(row("empty-ask")["last_error"], "Approval outbox message is missing payload_json");
    EXPECT_TRUE(row("bad-ask")["last_error"].get<std::string>().starts_with(
        "Invalid approval outbox payload: "));
    for (const char* id : {"nowhere", "odd", "empty-ask", "bad-ask"}) {
        EXPECT_EQ(row(id)["status"], "failed") << id;
    }
}

TEST_F(OutboxProcessor, TellsTheAgentHowItsReplyWent) {
    const std::string bot = harness_.create_host_bot();
    harness_.ok("enqueue_bot_prompt", {{"botId", bot}, {"prompt", "hi"}});
    harness_.ok("dequeue_bot_prompt", {{"botId", bot}});
    EXPECT_EQ(harness_.ok("get_bot", {{"botId", bot}})["status"], "processing");
    insert("reply", bot, "tg-main", "message", "done");
    ASSERT_TRUE(next().has_value());
    Json info = harness_.ok("get_bot", {{"botId", bot}});
    EXPECT_EQ(info["status"], "ready");
    EXPECT_EQ(info["current_prompt"], nullptr);

    insert("stranded", bot, "tg-gone", "message", "lost");
    ASSERT_TRUE(next().has_value());
    info = harness_.ok("get_bot", {{"botId", bot}});
    EXPECT_EQ(info["status"], "error");
    EXPECT_EQ(info["last_error"], "No connected channel with id tg-gone");
}

TEST_F(OutboxProcessor, MarksTheScheduledDeliveryAttemptWithTheRow) {
    auto connection = harness_.connect();
    exec(connection, "PRAGMA foreign_keys = OFF");
    exec(connection,
         "INSERT INTO scheduled_job_delivery_attempts (id, dispatch_id, destination_id, "
         "destination_kind, status) VALUES ('att-ok', 'd', 'dest', 'channel', 'queued'), "
         "('att-bad', 'd', 'dest', 'channel', 'queued')");
    insert("scheduled", "__channel_system__", "tg-main", "message", "daily digest",
           ", delivery_attempt_id", ", ' att-ok '");
    insert("scheduled-lost", "__channel_system__", "tg-gone", "message", "digest",
           ", delivery_attempt_id", ", 'att-bad'");
    insert("no-attempt", "__channel_system__", "tg-main", "message", "x", ", delivery_attempt_id",
           ", '   '");
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(next().has_value());
    }
    EXPECT_EQ(rows(connection, "SELECT id, status, error, delivered_at IS NOT NULL AS delivered "
                               "FROM scheduled_job_delivery_attempts ORDER BY id"),
              Json::parse(R"([
                  {"delivered":0,"error":"No connected channel with id tg-gone","id":"att-bad","status":"failed"},
                  {"delivered":1,"error":null,"id":"att-ok","status":"delivered"}])"));
    EXPECT_EQ(row("no-attempt")["status"], "sent");
}

TEST_F(OutboxProcessor, AWritePauseKeepsItOutOfTheDatabase) {
    insert("waiting", "__channel_system__", "tg-main", "message", "after the pause");
    harness_.run(harness_.sync().set_write_pause(true));
    EXPECT_EQ(next(), Result<bool>(false));
    harness_.start_outbox_processor();
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(fake_.calls("sendMessage").empty());
    EXPECT_EQ(row("waiting")["status"], "pending");
    harness_.run(harness_.sync().set_write_pause(false));
    ASSERT_TRUE(fake_.wait_for_calls("sendMessage", 1, 10s));
    EXPECT_EQ(fake_.sent_texts(), std::vector<std::string>{"after the pause"});
}

TEST_F(OutboxProcessor, ARowLeftSendingIsDeliveredAgainOnceStale) {
    // As after a crash between the claim and the mark.
    insert("crashed", "__channel_system__", "tg-main", "message", "once more",
           ", status, attempts, updated_at",
           ", 'sending', 1, strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-61 seconds')");
    insert("recent", "__channel_system__", "tg-main", "message", "not yet",
           ", status, attempts, updated_at",
           ", 'sending', 1, strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-5 seconds')");
    harness_.start_outbox_processor();
    ASSERT_TRUE(fake_.wait_for_calls("sendMessage", 1, 10s));
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(fake_.sent_texts(), std::vector<std::string>{"once more"});
    EXPECT_EQ(row("crashed"),
              Json::parse(R"({"attempts":2,"last_error":null,"sent":1,"status":"sent"})"));
    EXPECT_EQ(row("recent")["status"], "sending");
}

// Each answer of sendMessage: the text delivered, queued to be tried again after what the
// platform asked (a rate limit its retry_after, other faults the error wait) with the pass
// itself waiting for nothing, or the row failed with the answer's text. A refused token puts the
// agent into error; a chat that will not take the text fails that reply alone.
TEST_F(OutboxProcessor, EachSendAnswerDeliversRetriesOrFailsTheRow) {
    struct Case {
        std::string name;
        std::optional<TelegramFault> fault;
        std::string status;
        // The start of last_error; none for null.
        std::optional<std::string> last_error;
        // Seconds from the failed claim to the next; 0 when the row is done.
        int retry_in;
        std::string bot_status;
    };
    const std::string prefix = "Failed to send Telegram message: ";
    const std::vector<Case> cases = {
        {"delivered", std::nullopt, "sent", std::nullopt, 0, "ready"},
        {"rate-limited", TelegramFault::TooManyRequests, "pending",
         prefix + "Too Many Requests: retry after 3", FakeTelegramBotApi::kRetryAfterSeconds,
         "processing"},
        {"server-error", TelegramFault::ServerError, "pending", prefix + "HTTP 502 Bad Gateway", 1,
         "processing"},
        {"dropped", TelegramFault::DroppedConnection, "pending", prefix, 1, "processing"},
        {"unauthorized", TelegramFault::Unauthorized, "failed", prefix + "Unauthorized", 0,
         "error"},
        {"no-such-chat", TelegramFault::BadRequest, "failed",
         prefix + FakeTelegramBotApi::kBadRequestDescription, 0, "ready"},
        {"blocked", TelegramFault::Blocked, "failed",
         prefix + FakeTelegramBotApi::kBlockedDescription, 0, "ready"},
    };
    auto connection = harness_.connect();
    for (const auto& answer : cases) {
        SCOPED_TRACE(answer.name);
        const std::string bot = harness_.create_host_bot();
        harness_.ok("enqueue_bot_prompt", {{"botId", bot}, {"prompt", "hi"}});
        harness_.ok("dequeue_bot_prompt", {{"botId", bot}});
        const std::string text = "reply " + answer.name;
        insert(answer.name, bot, "tg-main", "message", text);
        if (answer.fault) {
            fake_.fail_next("sendMessage", *answer.fault);
        }
        EXPECT_EQ(next(), Result<bool>(true));
        const Json first = row(answer.name);
        EXPECT_EQ(first["status"], answer.status);
        EXPECT_EQ(first["attempts"], 1);
        if (answer.last_error) {
            EXPECT_TRUE(first["last_error"].get<std::string>().starts_with(*answer.last_error))
                << first["last_error"];
        } else {
            EXPECT_EQ(first["last_error"], nullptr);
        }
        EXPECT_EQ(harness_.ok("get_bot", {{"botId", bot}})["status"], answer.bot_status);
        std::size_t posts = 1;
        if (answer.status == "pending") {
            EXPECT_EQ(retry_in(answer.name), answer.retry_in);
            // Not before its time; then as any pending row.
            EXPECT_EQ(next(), Result<bool>(false));
            exec(connection, "UPDATE outbound_channel_messages SET retry_at = "
                             "strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-1 seconds') WHERE id = '" +
                                 answer.name + "'");
            EXPECT_EQ(next(), Result<bool>(true));
            EXPECT_EQ(row(answer.name),
                      Json::parse(R"({"attempts":2,"last_error":null,"sent":1,"status":"sent"})"));
            EXPECT_EQ(harness_.ok("get_bot", {{"botId", bot}})["status"], "ready");
            posts = 2;
        }
        EXPECT_EQ(std::ranges::count(fake_.sent_texts(), text), posts);
    }
}

// Anyone who writes to the agent and then blocks the bot costs only the reply to them: the agent
// goes on taking and answering the prompts of other chats.
TEST_F(OutboxProcessor, AChatThatBlockedTheBotFailsItsReplyAndTheAgentServesOtherChats) {
    const std::string bot = harness_.create_host_bot();
    harness_.ok("enqueue_bot_prompt",
                {{"botId", bot}, {"prompt", "hi"}, {"channelId", "tg-main"}, {"chatId", "tg:42"}});
    harness_.ok("dequeue_bot_prompt", {{"botId", bot}});
    insert_row("refused", bot, "tg-main", "tg:42", "message", "hello stranger", "", "");
    fake_.fail_next("sendMessage", TelegramFault::Blocked);

    EXPECT_EQ(next(), Result<bool>(true));

    EXPECT_EQ(row("refused"), Json::parse(R"({"attempts":1,
        "last_error":"Failed to send Telegram message: Forbidden: bot was blocked by the user",
        "sent":0,"status":"failed"})"));
    EXPECT_EQ(fake_.calls("sendMessage")[0].body["chat_id"], "42");
    Json info = harness_.ok("get_bot", {{"botId", bot}});
    EXPECT_EQ(info["status"], "ready");
    EXPECT_EQ(info["last_error"], nullptr);
    EXPECT_EQ(info["current_prompt"], nullptr);

    const Json queued = harness_.ok("enqueue_bot_prompt", {{"botId", bot},
                                                           {"prompt", "and me?"},
                                                           {"channelId", "tg-main"},
                                                           {"chatId", "tg:-100123"}});
    ASSERT_EQ(queued["queued"], true) << queued;
    const Json prompt = harness_.ok("dequeue_bot_prompt", {{"botId", bot}});
    EXPECT_EQ(prompt["prompt"], "and me?") << prompt;
    EXPECT_EQ(prompt["chat_id"], "tg:-100123") << prompt;
    insert("answered", bot, "tg-main", "message", "yes, you");
    EXPECT_EQ(next(), Result<bool>(true));
    EXPECT_EQ(row("answered")["status"], "sent");
    EXPECT_EQ(harness_.ok("get_bot", {{"botId", bot}})["status"], "ready");
}

// On Discord as on Telegram: a channel or user that refuses the bot fails the reply alone; a
// refused token puts the agent into error.
TEST_F(OutboxProcessor, ADiscordChannelThatRefusesTheBotFailsItsReplyAlone) {
    struct Case {
        std::string name;
        unsigned status;
        std::int64_t code;
        std::string message;
        std::string bot_status;
    };
    const std::vector<Case> cases = {
        {"dm-closed", 403, 50007, "Cannot send messages to this user", "ready"},
        {"no-access", 403, 50001, "Missing Access", "ready"},
        {"no-permission", 403, 50013, "Missing Permissions", "ready"},
        {"gone", 404, 10003, "Unknown Channel", "ready"},
        {"revoked", 401, 0, "401: Unauthorized", "error"},
    };
    ::tarn::testing::FakeDiscord discord;
    const ::tarn::testing::ScopedEnv endpoint{{"VESKTARN_DISCORD_API_URL", discord.api_url()}};
    harness_.ok(
        "connect_channel",
        {{"id", "dc-main"}, {"name", "Team"}, {"platform", "discord"}, {"token", discord.token()}});
    for (const auto& refusal : cases) {
        SCOPED_TRACE(refusal.name);
        const std::string bot = harness_.create_host_bot();
        harness_.ok("enqueue_bot_prompt", {{"botId", bot}, {"prompt", "hi"}});
        harness_.ok("dequeue_bot_prompt", {{"botId", bot}});
        insert_row(refusal.name, bot, "dc-main", "discord:42", "message", "hello", "", "");
        discord.refuse_next_messages(refusal.status, refusal.code, refusal.message);

        EXPECT_EQ(next(), Result<bool>(true));

        const std::string error =
            fmt::format("Failed to send Discord message: POST /channels/42/messages failed: "
                        "HTTP {}: {}",
                        refusal.status, refusal.message);
        EXPECT_EQ(
            row(refusal.name),
            (Json{{"attempts", 1}, {"last_error", error}, {"sent", 0}, {"status", "failed"}}));
        const Json info = harness_.ok("get_bot", {{"botId", bot}});
        EXPECT_EQ(info["status"], refusal.bot_status);
        EXPECT_EQ(info["last_error"], refusal.bot_status == "error" ? Json(error) : Json(nullptr));
    }
    EXPECT_EQ(discord.calls("/channels/42/messages").size(), cases.size());
    EXPECT_TRUE(discord.sent_texts().empty());
}

// A rate limit is the waiting of its chat alone: the reply to another chat goes out at once,
// while the next reply of the limited chat stays behind the one that met the limit.
TEST_F(OutboxProcessor, AnotherChatsReplyLeavesWhileOneChatWaitsOnARateLimit) {
    fake_.set_retry_after(60);
    fake_.fail_next("sendMessage", TelegramFault::TooManyRequests);
    insert("limited", "__channel_system__", "tg-main", "message", "first chat");
    insert("behind", "__channel_system__", "tg-main", "message", "first chat again");
    harness_.start_outbox_processor();
    // The other chat's reply comes once the limit was met, so that it is not the one that meets it.
    ASSERT_TRUE(fake_.wait_for_calls("sendMessage", 1, 10s));
    insert_to_chat("elsewhere", "tg-main", "tg:-200", "second chat");
    ASSERT_TRUE(fake_.wait_for_calls("sendMessage", 2, 10s)) << fake_.sent_texts().size();
    // Long enough for the row behind to go, were its chat not waiting.
    std::this_thread::sleep_for(1s);
    auto texts = fake_.sent_texts();
    std::ranges::sort(texts);
    EXPECT_EQ(texts, (std::vector<std::string>{"first chat", "second chat"}));
    EXPECT_EQ(row("elsewhere")["status"], "sent");
    EXPECT_EQ(row("limited")["status"], "pending");
    EXPECT_EQ(row("limited")["attempts"], 1);
    EXPECT_EQ(row("behind")["attempts"], 0);
}

// The end of a delivery wakes the processor: a burst of replies to one chat goes out one row
// after another, in order, with no idle wait between them. The wait is an hour here, so that
// only the wake lets the rows after the first go.
TEST_F(OutboxProcessor, ABurstOfRepliesToOneChatGoesOutWithoutAnIdleWaitBetweenRows) {
    std::vector<std::string> texts;
    for (int i = 0; i < 20; ++i) {
        texts.push_back(fmt::format("reply {}", i));
        insert(fmt::format("burst-{}", i), "__channel_system__", "tg-main", "message",
               texts.back());
    }
    auto processor = std::make_shared<OutboxServices>(services());
    processor->idle_wait = std::chrono::hours(1);
    spawn_processor(harness_.app().runtime(), processor);
    ASSERT_TRUE(fake_.wait_for_calls("sendMessage", texts.size(), 10s))
        << fake_.sent_texts().size();
    EXPECT_EQ(fake_.sent_texts(), texts);
}

// However long the platform asks to wait, a row is tried again once a claim of it would be stale.
TEST_F(OutboxProcessor, ARateLimitLongerThanTheStaleAgeWaitsOnlyThatAge) {
    fake_.set_retry_after(3600);
    fake_.fail_next("sendMessage", TelegramFault::TooManyRequests);
    insert("limited", "__channel_system__", "tg-main", "message", "much later");

    EXPECT_EQ(next(), Result<bool>(true));

    EXPECT_EQ(row("limited")["status"], "pending");
    EXPECT_EQ(retry_in("limited"), kStaleSendingSeconds);
}

// Faults that may pass are tried again up to the attempt limit; then the row fails with the
// last one's text, and the agent's status says so.
TEST_F(OutboxProcessor, ARowFailsWithItsTextAtTheAttemptLimit) {
    const std::string bot = harness_.create_host_bot();
    harness_.ok("enqueue_bot_prompt", {{"botId", bot}, {"prompt", "hi"}});
    harness_.ok("dequeue_bot_prompt", {{"botId", bot}});
    insert("doomed", bot, "tg-main", "message", "never through");
    fake_.fail_next("sendMessage", TelegramFault::ServerError,
                    static_cast<int>(kMaxDeliveryAttempts));
    for (std::int64_t attempt = 1; attempt < kMaxDeliveryAttempts; ++attempt) {
        EXPECT_EQ(next(), Result<bool>(true));
        EXPECT_EQ(row("doomed")["status"], "pending");
        EXPECT_EQ(row("doomed")["attempts"], attempt);
        make_due("doomed");
    }
    EXPECT_EQ(next(), Result<bool>(true));
    const std::string error = "Failed to send Telegram message: HTTP 502 Bad Gateway";
    EXPECT_EQ(row("doomed"), (Json{{"attempts", kMaxDeliveryAttempts},
                                   {"last_error", error},
                                   {"sent", 0},
                                   {"status", "failed"}}));
    const Json info = harness_.ok("get_bot", {{"botId", bot}});
    EXPECT_EQ(info["status"], "error");
    EXPECT_EQ(info["last_error"], error);
    EXPECT_EQ(next(), Result<bool>(false));
    EXPECT_EQ(fake_.calls("sendMessage").size(), static_cast<std::size_t>(kMaxDeliveryAttempts));
}

// Every thread of the blocking pool held by slow work: the bot still polls and the outbox still
// posts.
TEST_F(OutboxProcessor, PollingAndSendingGoOnWhileTheBlockingPoolIsFull) {
    // Shared with the pool's tasks, which may still be waking when the test ends.
    struct Gate {
        std::mutex mutex;
        std::condition_variable released;
        bool release = false;
    };
    const auto gate = std::make_shared<Gate>();
    const auto let_go = [&] {
        {
            std::lock_guard lock(gate->mutex);
            gate->release = true;
        }
        gate->released.notify_all();
    };
    for (int i = 0; i < 64; ++i) {
        boost::asio::post(harness_.app().runtime().blocking_pool(), [gate] {
            std::unique_lock lock(gate->mutex);
            gate->released.wait(lock, [&] { return gate->release; });
        });
    }
    insert("reply", "__channel_system__", "tg-main", "message", "through a full pool");
    harness_.start_outbox_processor();
    const bool sent = fake_.wait_for_calls("sendMessage", 1, 10s);
    const auto update = fake_.push_message(-100123, std::nullopt, "while the pool is full");
    const std::string confirmed = fmt::format("timeout=30&offset={}", update + 1);
    bool polled = false;
    for (int i = 0; i < 100 && !polled; ++i) {
        std::this_thread::sleep_for(100ms);
        polled = std::ranges::any_of(fake_.calls("getUpdates"),
                                     [&](const auto& call) { return call.query == confirmed; });
    }
    let_go();
    EXPECT_TRUE(sent);
    EXPECT_TRUE(polled);
    EXPECT_EQ(fake_.sent_texts(), std::vector<std::string>{"through a full pool"});
}

// A Discord send waiting out its channel's rate limit holds up neither the listing of the
// channels nor another chat's reply, on Discord or elsewhere.
TEST_F(OutboxProcessor, ChannelsAreListedWhileADiscordSendWaitsOutItsRateLimit) {
    ::tarn::testing::FakeDiscord discord;
    const ::tarn::testing::ScopedEnv endpoint{{"VESKTARN_DISCORD_API_URL", discord.api_url()}};
    harness_.ok(
        "connect_channel",
        {{"id", "dc-main"}, {"name", "Team"}, {"platform", "discord"}, {"token", discord.token()}});
    discord.rate_limit_next("/channels/42/messages", 30);
    insert_to_chat("limited", "dc-main", "discord:42", "after the limit");
    insert("meanwhile", "__channel_system__", "tg-main", "message", "meanwhile");
    harness_.start_outbox_processor();
    ASSERT_TRUE(
        discord.wait_until([&] { return !discord.calls("/channels/42/messages").empty(); }, 10s));
    insert_to_chat("other channel", "dc-main", "discord:43", "on another channel");
    ASSERT_TRUE(discord.wait_until([&] { return !discord.sent_texts().empty(); }, 10s));
    EXPECT_EQ(discord.sent_texts(), std::vector<std::string>{"on another channel"});
    EXPECT_EQ(discord.calls("/channels/43/messages").size(), 1U);
    const Json channels = harness_.ok("list_channels");
    EXPECT_EQ(channels.size(), 2U);
    ASSERT_TRUE(fake_.wait_for_calls("sendMessage", 1, 10s));
    EXPECT_EQ(fake_.sent_texts(), std::vector<std::string>{"meanwhile"});
    // Answered while the send still waits.
    EXPECT_EQ(row("limited")["status"], "sending");
    EXPECT_EQ(discord.calls("/channels/42/messages").size(), 1U);
}

// A text cut into parts that meets a fault after some of them, or a process that ends there,
// resumes after the parts the chat already has when the row is claimed again.
TEST_F(OutboxProcessor, ARetriedReplyInPartsResumesAfterThePartsDelivered) {
    const auto parts = three_parts();
    const std::string text = parts[0] + "\n" + parts[1] + "\n" + parts[2];
    auto connection = harness_.connect();
    const auto delivered_parts = [&](const std::string& id) {
        return rows(connection,
                    "SELECT delivered_parts FROM outbound_channel_messages WHERE id = '" + id +
                        "'")[0]["delivered_parts"];
    };
    const auto due = [&](const std::string& id) {
        exec(connection, "UPDATE outbound_channel_messages SET retry_at = "
                         "strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-1 seconds') WHERE id = '" +
                             id + "'");
    };

    // The second part meets a server fault: the row waits with one part delivered.
    insert("faulted", "__channel_system__", "tg-main", "message", text);
    fake_.fail_next("sendMessage", TelegramFault::ServerError, 1, 1);
    EXPECT_EQ(next(), Result<bool>(true));
    EXPECT_EQ(row("faulted")["status"], "pending");
    EXPECT_EQ(delivered_parts("faulted"), 1);
    due("faulted");
    EXPECT_EQ(next(), Result<bool>(true));
    EXPECT_EQ(row("faulted"),
              Json::parse(R"({"attempts":2,"last_error":null,"sent":1,"status":"sent"})"));
    EXPECT_EQ(fake_.sent_texts(),
              (std::vector<std::string>{parts[0], parts[1], parts[1], parts[2]}));

    // As after a process that ended with two parts in the chat.
    insert("cut", "__channel_system__", "tg-main", "message", text,
           ", status, attempts, delivered_parts, updated_at",
           ", 'sending', 1, 2, strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-61 seconds')");
    EXPECT_EQ(next(), Result<bool>(true));
    EXPECT_EQ(row("cut")["status"], "sent");
    EXPECT_EQ(fake_.sent_texts().size(), 5U);
    EXPECT_EQ(fake_.sent_texts().back(), parts[2]);
}

// Rows of a saved connection that reconnects at start wait while it is not connected; rows of a
// connection that does not reconnect, or of no saved connection, fail at once.
TEST_F(OutboxProcessor, ARowWaitsForItsSavedChannelToConnect) {
    save_channel("tg-later", true);
    save_channel("tg-off", false);
    insert("early", "__channel_system__", "tg-later", "message", "queued before the reconnect");
    insert("off", "__channel_system__", "tg-off", "message", "x");
    insert("nowhere", "__channel_system__", "tg-gone", "message", "y");
    insert("now", "__channel_system__", "tg-main", "message", "right away");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(next(), Result<bool>(true));
    }
    EXPECT_EQ(next(), Result<bool>(false));
    EXPECT_EQ(fake_.sent_texts(), std::vector<std::string>{"right away"});
    EXPECT_EQ(row("off")["last_error"], "No connected channel with id tg-off");
    EXPECT_EQ(row("nowhere")["last_error"], "No connected channel with id tg-gone");
    EXPECT_EQ(row("early"),
              Json::parse(R"({"attempts":0,"last_error":null,"sent":0,"status":"pending"})"));

    connect("tg-later");
    EXPECT_EQ(next(), Result<bool>(true));
    EXPECT_EQ(row("early"),
              Json::parse(R"({"attempts":1,"last_error":null,"sent":1,"status":"sent"})"));
    EXPECT_EQ(fake_.sent_texts().back(), "queued before the reconnect");
}

TEST_F(OutboxProcessor, ARowOfASavedChannelThatNeverConnectsFailsAfterTheWait) {
    services_ = services(300ms);
    save_channel("tg-never", true);
    const std::string bot = harness_.create_host_bot();
    harness_.ok("enqueue_bot_prompt", {{"botId", bot}, {"prompt", "hi"}});
    harness_.ok("dequeue_bot_prompt", {{"botId", bot}});
    insert("stranded", bot, "tg-never", "message", "lost");
    EXPECT_EQ(next(), Result<bool>(false));
    EXPECT_EQ(harness_.ok("get_bot", {{"botId", bot}})["status"], "processing");
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(next(), Result<bool>(true));
    EXPECT_EQ(row("stranded")["status"], "failed");
    EXPECT_EQ(row("stranded")["last_error"], "No connected channel with id tg-never");
    const Json info = harness_.ok("get_bot", {{"botId", bot}});
    EXPECT_EQ(info["status"], "error");
    EXPECT_EQ(info["last_error"], "No connected channel with id tg-never");
    EXPECT_TRUE(fake_.sent_texts().empty());
}

// As at start: the processor runs before the interface has reconnected the channel.
TEST_F(OutboxProcessor, AReplyQueuedBeforeItsChannelConnectsIsDeliveredOnceItDoes) {
    save_channel("tg-later", true);
    harness_.start_outbox_processor();
    harness_.ok("send_channel_message",
                {{"channelId", "tg-later"}, {"chatId", "tg:-100123"}, {"text", "good morning"}});
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(fake_.calls("sendMessage").empty());
    connect("tg-later");
    ASSERT_TRUE(fake_.wait_for_calls("sendMessage", 1, 10s));
    EXPECT_EQ(fake_.sent_texts(), std::vector<std::string>{"good morning"});
}

} // namespace
} // namespace tarn::channels::outbox
