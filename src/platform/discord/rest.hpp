#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "platform/discord/wire.hpp"
#include "platform/http/client.hpp"
#include "platform/json/json.hpp"
#include "platform/result.hpp"

namespace tarn::platform::discord {

// A REST call that did not succeed: its error text, and the HTTP status and the JSON error code
// ("code", such as 50007) when Discord answered with them.
struct RestFailure {
    std::string message;
    long http_status = 0;
    std::int64_t code = 0;

    // Discord answered and said no (a bad token, a missing access right): asking again won't help.
    bool refused() const { return http_status >= 400 && http_status < 500 && http_status != 429; }
};

// One bot's handle on Discord's REST API. Calls are tasks of the async runtime: they wait on the
// HTTP client's transfer thread and on timers, never on a thread of their own or on a lock. Each
// route keeps the rate limit its last answer announced and waits it out before the next call; a
// 429 is waited out and tried again. No error text holds the bot token or an interaction token.
// Arguments are read before a call first waits.
class RestClient {
public:
    // A 429 is tried again at most this often before the call fails.
    static constexpr int kMaxRateLimitRetries = 3;
    // A wait announced longer than this fails the call at once.
    static constexpr std::chrono::seconds kLongestRateLimitWait{60};

    // `api_base` such as "https://discord.com/api/v10".
    RestClient(std::string api_base, std::string token);
    RestClient(const RestClient&) = delete;
    RestClient& operator=(const RestClient&) = delete;

    boost::asio::awaitable<Result<User>> current_user() const;
    // Where the gateway is, from GET /gateway/bot.
    boost::asio::awaitable<std::expected<std::string, RestFailure>> gateway_url() const;
    // The new message's id.
    boost::asio::awaitable<std::expected<Snowflake, RestFailure>>
    create_message(Snowflake channel_id, const Json& body) const;
    boost::asio::awaitable<Status> trigger_typing(Snowflake channel_id) const;
    boost::asio::awaitable<Status> reply_to_interaction(Snowflake interaction_id,
                                                        std::string_view interaction_token,
                                                        const Json& body) const;

private:
    using Clock = std::chrono::steady_clock;

    // `route` names the rate-limit bucket and stands for the path in error texts.
    boost::asio::awaitable<std::expected<Json, RestFailure>> call(std::string_view method,
                                                                  std::string_view route,
                                                                  std::string_view path,
                                                                  const Json* body) const;
    // How long the route (or every route) is still blocked; zero when it is not.
    Clock::duration blocked_for(const std::string& route) const;
    void note_limits(const std::string& route, const http::Response& response) const;
    // The wait a 429 asks for; also blocks the route (or every route, for a global limit).
    std::chrono::milliseconds note_too_many_requests(const std::string& route,
                                                     const http::Response& response) const;

    std::string api_base_;
    std::string token_;
    mutable http::Client client_;
    mutable std::mutex mutex_;
    mutable std::map<std::string, Clock::time_point, std::less<>> route_blocked_until_;
    mutable Clock::time_point global_blocked_until_{};
};

} // namespace tarn::platform::discord
