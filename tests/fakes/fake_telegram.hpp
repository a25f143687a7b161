#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http_server.hpp"
#include "platform/json/json.hpp"

namespace tarn::testing {

// One Bot API call as the fake received it.
struct TelegramCall {
    std::string method;
    std::string token;
    // The query of a GET ("timeout=30&offset=7"), empty when none.
    std::string query;
    // The JSON body of a POST; null for a GET.
    Json body;
    std::chrono::steady_clock::time_point received;
};

// How the fake answers a call instead of serving it.
enum class TelegramFault {
    // 429 {"ok":false,...,"parameters":{"retry_after":N}}
    TooManyRequests,
    // 401 {"ok":false,"error_code":401,"description":"Unauthorized"}
    Unauthorized,
    // 400 {"ok":false,"error_code":400,"description":"Bad Request: chat not found"}
    BadRequest,
    // 403 {"ok":false,"error_code":403,"description":"Forbidden: bot was blocked by the user"}
    Blocked,
    // 502 with an HTML body
    ServerError,
    // the head and part of a body, then the connection closes
    DroppedConnection,
};

// A sender of scripted messages.
struct TelegramSender {
    std::int64_t id = 0;
    std::string first_name;
    std::optional<std::string> username;
    bool is_bot = false;
};

// A Telegram Bot API on 127.0.0.1 for one bot: "/bot{token}/{method}" with getMe, getUpdates
// (a real long poll: the request is held until an update at or past the offset is waiting or
// its `timeout` runs out; an offset confirms every update before it), sendMessage and
// sendChatAction. Another token gets 401, as a revoked one does; a sendMessage with parse_mode
// "Markdown" whose entities do not close gets 400 "Bad Request: can't parse entities: …".
class FakeTelegramBotApi {
public:
    explicit FakeTelegramBotApi(std::string token = "4242:fake-bot-token");
    // Wakes held polls, then closes every connection.
    ~FakeTelegramBotApi();
    FakeTelegramBotApi(const FakeTelegramBotApi&) = delete;
    FakeTelegramBotApi& operator=(const FakeTelegramBotApi&) = delete;

    const std::string& token() const { return token_; }
    // "http://127.0.0.1:{port}", the value for VESKTARN_TELEGRAM_API_URL.
    std::string base_url() const;

    // What getMe answers (default: first name "Fake Bot", user name "fake_bot").
    void set_bot(std::string first_name, std::optional<std::string> username);
    // The retry_after a TooManyRequests fault announces (default kRetryAfterSeconds).
    void set_retry_after(int seconds);
    // Holds a poll at most this long, whatever its `timeout` asks (default: no cap).
    void set_poll_hold_limit(std::chrono::milliseconds limit);

    // Queues an update (its "update_id" is filled in); answers the id.
    std::int64_t push_update(Json update);
    // Queues an update exactly as given, its "update_id" (of any type) included.
    void push_raw_update(Json update);
    // A new text message in a chat; `sender` none leaves "from" out.
    std::int64_t push_message(std::int64_t chat_id, const std::optional<TelegramSender>& sender,
                              std::string text);
    // The next `count` calls of `method` after the `served` ones that come first get `fault`
    // instead of their answer.
    void fail_next(std::string method, TelegramFault fault, int count = 1, int served = 0);
    // The next call of `method` is recorded at once and answered only after `hold` (or when the
    // fake closes): a caller killed meanwhile was cut off inside the call.
    void hold_next_answer(std::string method, std::chrono::milliseconds hold);

    std::vector<TelegramCall> calls(std::string_view method = {}) const;
    // True once at least `count` calls of `method` came within `timeout`.
    bool wait_for_calls(std::string_view method, std::size_t count,
                        std::chrono::milliseconds timeout) const;
    // The texts sendMessage received, in order.
    std::vector<std::string> sent_texts() const;
    // The texts sendMessage took into its chat, in order.
    std::vector<std::string> delivered_texts() const;
    // How many polls are being held right now.
    std::size_t held_polls() const;

    // The retry_after a TooManyRequests fault announces unless set otherwise.
    static constexpr int kRetryAfterSeconds = 3;
    // What a BadRequest fault says.
    static constexpr const char* kBadRequestDescription = "Bad Request: chat not found";
    // What a Blocked fault says.
    static constexpr const char* kBlockedDescription = "Forbidden: bot was blocked by the user";

private:
    void serve(const HttpRequestSeen& request, HttpReply& reply);
    void serve_updates(const TelegramCall& call, HttpReply& reply);
    void serve_send(const TelegramCall& call, HttpReply& reply);
    void record(TelegramCall call);
    void hold_answer(const std::string& method);
    // The fault and the retry_after it announces.
    std::optional<std::pair<TelegramFault, int>> take_fault(const std::string& method);

    std::string token_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::string first_name_ = "Fake Bot";
    std::optional<std::string> username_ = "fake_bot";
    std::optional<std::chrono::milliseconds> hold_limit_;
    int retry_after_ = kRetryAfterSeconds;
    std::int64_t next_update_id_ = 1000;
    std::deque<Json> updates_;
    // Per method, what its next calls get: a fault, or none for the real answer.
    std::map<std::string, std::deque<std::optional<TelegramFault>>, std::less<>> faults_;
    std::map<std::string, std::chrono::milliseconds, std::less<>> answer_holds_;
    std::vector<TelegramCall> calls_;
    std::vector<std::string> delivered_;
    std::size_t held_polls_ = 0;
    std::int64_t next_message_id_ = 1;
    bool closing_ = false;
    // Last, so it closes before the state its routes use goes away.
    LoopbackHttpServer server_;
};

} // namespace tarn::testing
