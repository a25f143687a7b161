/*
 * Makes Discord's REST calls and keeps to its rate limits. The public methods build a path and
 * check the shape of the answer, while one shared routine sends the request, waits out blocks,
 * repeats after a 429 and turns other refusals into failures. Block times are kept per route name
 * and once for all routes, under a mutex, so concurrent calls on one client respect what any of
 * them learned.
 */
#include "platform/discord/rest.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "platform/http/async_exchange.hpp"
#include "platform/json/strict_parse.hpp"
#include "platform/runtime/sleep.hpp"

namespace tarn::platform::discord {

namespace asio = boost::asio;

namespace {

constexpr std::chrono::seconds kCallTimeout{30};
// Discord's answers are small; a longer body fails the call.
constexpr std::size_t kMaxAnswerBytes = 8 * 1024 * 1024;

// Seconds as Discord writes them ("1.25"); none when the text is no such number.
std::optional<std::chrono::milliseconds> read_seconds(std::string_view text) {
    double seconds = 0;
    auto [at, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // from_chars also reads "inf" and "nan", which could not be turned into milliseconds, hence
    // the finite check.
    if (text.empty() || error != std::errc() || !std::isfinite(seconds) || seconds < 0) {
        return std::nullopt;
    }
    // Rounded up so that a wait is not cut short: "1.25" gives 1250 ms and "0.0004" gives 1 ms.
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(seconds * 1000)));
}

// A non-2xx answer: its status, with the "message" and "code" of Discord's JSON error when the
// body is one.
RestFailure refusal(std::string_view failed_prefix, const http::Response& response) {
    RestFailure failure{fmt::format("{}: HTTP {}", failed_prefix, response.status),
                        response.status};
    // The details are optional: a body that is no JSON object, such as a proxy's HTML page, leaves
    // the plain "HTTP 502" text.
    auto body = json::parse_bounded<Json>(response.body);
    if (!body || !body->is_object()) {
        return failure;
    }
    if (auto found = body->find("message"); found != body->end() && found->is_string()) {
        failure.message += ": " + found->get<std::string>();
    }
    if (auto found = body->find("code"); found != body->end() && found->is_number_integer()) {
        failure.code = found->get<std::int64_t>();
    }
    return failure;
}

} // namespace

RestClient::RestClient(std::string api_base, std::string token)
    : api_base_(std::move(api_base)), token_(std::move(token)) {
    // Paths begin with a slash, so trailing ones on the base would double it.
    while (!api_base_.empty() && api_base_.back() == '/') {
        api_base_.pop_back();
    }
}

asio::awaitable<Result<User>> RestClient::current_user() const {
    auto answer = co_await call("GET", "/users/@me", "/users/@me", nullptr);
    if (!answer) {
        co_return fail(answer.error().message);
    }
    co_return read_user(*answer);
}

asio::awaitable<std::expected<std::string, RestFailure>> RestClient::gateway_url() const {
    auto answer = co_await call("GET", "/gateway/bot", "/gateway/bot", nullptr);
    if (!answer) {
        // The whole failure is passed on, not just its text, because the gateway client asks it
        // whether the call was refused.
        co_return std::unexpected(answer.error());
    }
    if (!answer->is_object() || !answer->contains("url") || !(*answer)["url"].is_string()) {
        co_return std::unexpected(RestFailure{"gateway answer without a url"});
    }
    co_return (*answer)["url"].get<std::string>();
}

asio::awaitable<std::expected<Snowflake, RestFailure>>
RestClient::create_message(Snowflake channel_id, const Json& body) const {
    // The path doubles as the route name, so one channel's limit does not hold up messages to
    // another.
    const std::string path = fmt::format("/channels/{}/messages", channel_id);
    auto answer = co_await call("POST", path, path, &body);
    if (!answer) {
        co_return std::unexpected(std::move(answer.error()));
    }
    // A 2xx answer without a readable id is still reported as a failure, although the message may
    // have been posted.
    auto id = answer->is_object() && answer->contains("id") ? read_snowflake((*answer)["id"])
                                                            : std::nullopt;
    if (!id) {
        co_return std::unexpected(RestFailure{"message answer without an id"});
    }
    co_return *id;
}

asio::awaitable<Status> RestClient::trigger_typing(Snowflake channel_id) const {
    const std::string path = fmt::format("/channels/{}/typing", channel_id);
    auto answer = co_await call("POST", path, path, nullptr);
    if (!answer) {
        co_return fail(answer.error().message);
    }
    co_return Status{};
}

asio::awaitable<Status> RestClient::reply_to_interaction(Snowflake interaction_id,
                                                         std::string_view interaction_token,
                                                         const Json& body) const {
    const std::string path =
        fmt::format("/interactions/{}/{}/callback", interaction_id, interaction_token);
    // A fixed route name stands in for the path, which holds the interaction's token. That keeps
    // the token out of the failure text built from the route name and saves a rate-limit entry per
    // interaction.
    auto answer = co_await call("POST", "/interactions/callback", path, &body);
    if (!answer) {
        co_return fail(answer.error().message);
    }
    co_return Status{};
}

// Sends one request and returns its parsed answer. `route_name` keys the rate limits and appears
// in errors; `path` goes into the URL. A null `body` sends neither a body nor a content type.
asio::awaitable<std::expected<Json, RestFailure>> RestClient::call(std::string_view method,
                                                                   std::string_view route_name,
                                                                   std::string_view path,
                                                                   const Json* body) const {
    http::Request request;
    request.method = std::string(method);
    request.url = fmt::format("{}{}", api_base_, path);
    request.timeout = kCallTimeout;
    request.max_body_bytes = kMaxAnswerBytes;
    request.headers.push_back({"Authorization", "Bot " + token_});
    request.headers.push_back({"User-Agent", "DiscordBot (https://vesktarn.example, 1)"});
    if (body != nullptr) {
        request.headers.push_back({"Content-Type", "application/json"});
        request.body = to_json_text(*body);
    }
    const std::string route(route_name);
    const std::string failed_prefix = fmt::format("{} {} failed", method, route);
    // Only a 429 comes round again; every other outcome returns, so a network failure is not
    // retried here.
    for (int attempt = 0;; ++attempt) {
        // Also provides the pause between retries: a 429 records its block below, and the next
        // round sleeps here until it is over.
        if (const auto wait = blocked_for(route); wait > Clock::duration::zero()) {
            co_await runtime::sleep_for(wait);
        }
        // async_send takes the request by move, so each attempt needs its own copy.
        http::Request sent = request;
        auto response = co_await http::async_send(client_, std::move(sent));
        if (!response) {
            co_return std::unexpected(RestFailure{failed_prefix + ": " + response.error()});
        }
        if (response->status == 429) {
            const auto wait = note_too_many_requests(route, *response);
            // The attempt count starts at 0, so there is one send more than the allowed retries.
            // Too long a wait fails at once instead of holding the caller.
            if (attempt >= kMaxRateLimitRetries || wait > kLongestRateLimitWait) {
                co_return std::unexpected(RestFailure{
                    fmt::format("{}: rate limited, retry after {} ms", failed_prefix, wait.count()),
                    response->status});
            }
            continue;
        }
        // Done before the status is judged, since refused calls carry limit headers too.
        note_limits(route, *response);
        if (response->status < 200 || response->status >= 300) {
            co_return std::unexpected(refusal(failed_prefix, *response));
        }
        // A success may have no body, as with 204; it gives a null Json, because parsing empty
        // text would fail.
        if (response->body.empty()) {
            co_return Json();
        }
        auto parsed = json::parse_bounded<Json>(response->body);
        if (!parsed) {
            co_return std::unexpected(RestFailure{
                fmt::format("{}: unreadable answer: {}", failed_prefix, parsed.error().message)});
        }
        co_return std::move(*parsed);
    }
}

// The later of the two blocks counts: a global one that is over and a route block 3 seconds ahead
// give 3 seconds. Past times give zero. The lock is released on return, before the caller sleeps.
RestClient::Clock::duration RestClient::blocked_for(const std::string& route) const {
    const std::lock_guard lock(mutex_);
    Clock::time_point until = global_blocked_until_;
    if (auto found = route_blocked_until_.find(route); found != route_blocked_until_.end()) {
        until = std::max(until, found->second);
    }
    return std::max(until - Clock::now(), Clock::duration::zero());
}

void RestClient::note_limits(const std::string& route, const http::Response& response) const {
    auto remaining = response.header("X-RateLimit-Remaining");
    auto reset_after = response.header("X-RateLimit-Reset-After");
    // Without both headers nothing is learned, and a block already noted stays.
    if (!remaining || !reset_after) {
        return;
    }
    auto wait = read_seconds(*reset_after);
    const std::lock_guard lock(mutex_);
    // The last permitted call has been used up, so the route is blocked ahead of time and the next
    // call waits instead of drawing a 429. A count above zero lifts the block.
    if (*remaining == "0" && wait) {
        route_blocked_until_[route] = Clock::now() + *wait;
    } else {
        route_blocked_until_.erase(route);
    }
}

// Looks for the wait in the JSON body first, then in the Retry-After header, and falls back to one
// second. The result is returned for the caller's retry decision.
std::chrono::milliseconds RestClient::note_too_many_requests(const std::string& route,
                                                             const http::Response& response) const {
    std::optional<std::chrono::milliseconds> wait;
    bool global = false;
    auto body = json::parse_bounded<Json>(response.body);
    if (body && body->is_object()) {
        if (auto found = body->find("retry_after"); found != body->end() && found->is_number()) {
            // Written back as text to share the rounding and range checks: 1.5 becomes "1.5" and
            // then 1500 ms.
            wait = read_seconds(fmt::format("{}", found->get<double>()));
        }
        if (auto found = body->find("global"); found != body->end() && found->is_boolean()) {
            global = found->get<bool>();
        }
    }
    if (!wait) {
        if (auto header = response.header("Retry-After")) {
            wait = read_seconds(*header);
        }
    }
    const auto waited = wait.value_or(std::chrono::seconds(1));
    // Returned without being stored: the caller fails on such a wait, and later calls are not made
    // to sleep through it.
    if (waited > kLongestRateLimitWait) {
        return waited;
    }
    const std::lock_guard lock(mutex_);
    // Only the chosen side is evaluated, so a global limit adds no entry for the route.
    auto& blocked = global ? global_blocked_until_ : route_blocked_until_[route];
    // Concurrent calls may report different waits; a shorter one must not bring an existing block
    // forward.
    blocked = std::max(blocked, Clock::now() + waited);
    return waited;
}

} // namespace tarn::platform::discord
