#include "platform/discord/rest.hpp"

#include <charconv>
#include <cmath>
#include <thread>

#include <fmt/format.h>

#include "platform/json/strict_parse.hpp"

namespace tarn::platform::discord {

namespace {

constexpr std::chrono::seconds kCallTimeout{30};

// Seconds as Discord writes them ("1.25"); none when the text is no such number.
std::optional<std::chrono::milliseconds> read_seconds(std::string_view text) {
    double seconds = 0;
    auto [at, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (text.empty() || error != std::errc() || !std::isfinite(seconds) || seconds < 0) {
        return std::nullopt;
    }
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(seconds * 1000)));
}

std::string refusal_text(const http::Response& response) {
    auto body = json::parse_bounded<Json>(response.body);
    if (body && body->is_object() && body->contains("message") && (*body)["message"].is_string()) {
        return fmt::format("HTTP {}: {}", response.status, (*body)["message"].get<std::string>());
    }
    return fmt::format("HTTP {}", response.status);
}

} // namespace

RestClient::RestClient(std::string api_base, std::string token)
    : api_base_(std::move(api_base)), token_(std::move(token)) {
    while (!api_base_.empty() && api_base_.back() == '/') {
        api_base_.pop_back();
    }
}

Result<User> RestClient::current_user() const {
    auto answer = call("GET", "/users/@me", "/users/@me", nullptr);
    if (!answer) {
        return fail(answer.error().message);
    }
    return read_user(*answer);
}

std::expected<std::string, RestFailure> RestClient::gateway_url() const {
    auto answer = call("GET", "/gateway/bot", "/gateway/bot", nullptr);
    if (!answer) {
        return std::unexpected(answer.error());
    }
    if (!answer->is_object() || !answer->contains("url") || !(*answer)["url"].is_string()) {
        return std::unexpected(RestFailure{"gateway answer without a url"});
    }
    return (*answer)["url"].get<std::string>();
}

Result<Snowflake> RestClient::create_message(Snowflake channel_id, const Json& body) const {
    const std::string path = fmt::format("/channels/{}/messages", channel_id);
    auto answer = call("POST", path, path, &body);
    if (!answer) {
        return fail(answer.error().message);
    }
    auto id = answer->is_object() && answer->contains("id") ? read_snowflake((*answer)["id"])
                                                            : std::nullopt;
    if (!id) {
        return fail("message answer without an id");
    }
    return *id;
}

Status RestClient::trigger_typing(Snowflake channel_id) const {
    const std::string path = fmt::format("/channels/{}/typing", channel_id);
    auto answer = call("POST", path, path, nullptr);
    if (!answer) {
        return fail(answer.error().message);
    }
    return {};
}

Status RestClient::reply_to_interaction(Snowflake interaction_id,
                                        std::string_view interaction_token,
                                        const Json& body) const {
    const std::string path =
        fmt::format("/interactions/{}/{}/callback", interaction_id, interaction_token);
    auto answer = call("POST", "/interactions/callback", path, &body);
    if (!answer) {
        return fail(answer.error().message);
    }
    return {};
}

std::expected<Json, RestFailure> RestClient::call(std::string_view method, const std::string& route,
                                                  const std::string& path, const Json* body) const {
    http::Request request;
    request.method = std::string(method);
    request.url = api_base_ + path;
    request.timeout = kCallTimeout;
    request.headers.push_back({"Authorization", "Bot " + token_});
    request.headers.push_back({"User-Agent", "DiscordBot (https://vesktarn.example, 1)"});
    if (body != nullptr) {
        request.headers.push_back({"Content-Type", "application/json"});
        request.body = to_json_text(*body);
    }
    const std::string failed_prefix = fmt::format("{} {} failed", method, route);
    for (int attempt = 0;; ++attempt) {
        wait_for_room(route);
        auto response = client_.send(request);
        if (!response) {
            const auto cause = response.error().find("failed: ");
            return std::unexpected(
                RestFailure{cause == std::string::npos
                                ? failed_prefix
                                : failed_prefix + ": " + response.error().substr(cause + 8)});
        }
        if (response->status == 429) {
            const auto wait = note_too_many_requests(route, *response);
            if (attempt >= kMaxRateLimitRetries || wait > kLongestRateLimitWait) {
                return std::unexpected(RestFailure{
                    fmt::format("{}: rate limited, retry after {} ms", failed_prefix, wait.count()),
                    response->status});
            }
            continue;
        }
        note_limits(route, *response);
        if (response->status < 200 || response->status >= 300) {
            return std::unexpected(RestFailure{
                fmt::format("{}: {}", failed_prefix, refusal_text(*response)), response->status});
        }
        if (response->body.empty()) {
            return Json();
        }
        auto parsed = json::parse_bounded<Json>(response->body);
        if (!parsed) {
            return std::unexpected(RestFailure{
                fmt::format("{}: unreadable answer: {}", failed_prefix, parsed.error().message)});
        }
        return std::move(*parsed);
    }
}

void RestClient::wait_for_room(const std::string& route) const {
    Clock::time_point until;
    {
        const std::lock_guard lock(mutex_);
        until = global_blocked_until_;
        if (auto found = route_blocked_until_.find(route); found != route_blocked_until_.end()) {
            until = std::max(until, found->second);
        }
    }
    if (until > Clock::now()) {
        std::this_thread::sleep_until(until);
    }
}

void RestClient::note_limits(const std::string& route, const http::Response& response) const {
    auto remaining = response.header("X-RateLimit-Remaining");
    auto reset_after = response.header("X-RateLimit-Reset-After");
    if (!remaining || !reset_after) {
        return;
    }
    auto wait = read_seconds(*reset_after);
    const std::lock_guard lock(mutex_);
    if (*remaining == "0" && wait) {
        route_blocked_until_[route] = Clock::now() + *wait;
    } else {
        route_blocked_until_.erase(route);
    }
}

std::chrono::milliseconds RestClient::note_too_many_requests(const std::string& route,
                                                             const http::Response& response) const {
    std::optional<std::chrono::milliseconds> wait;
    bool global = false;
    auto body = json::parse_bounded<Json>(response.body);
    if (body && body->is_object()) {
        if (auto found = body->find("retry_after"); found != body->end() && found->is_number()) {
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
    if (waited > kLongestRateLimitWait) {
        return waited;
    }
    const std::lock_guard lock(mutex_);
    auto& blocked = global ? global_blocked_until_ : route_blocked_until_[route];
    blocked = std::max(blocked, Clock::now() + waited);
    return waited;
}

} // namespace tarn::platform::discord
