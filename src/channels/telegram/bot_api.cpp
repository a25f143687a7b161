/*
 * Builds Bot API requests and runs them to a complete answer. Both public calls put the token into
 * the request URL and hand over to exchange, which waits for the head and then gathers the body
 * chunk by chunk. No HTTP status counts as an error here; judging it is left to the callers.
 */
#include "channels/telegram/bot_api.hpp"

#include <fmt/format.h>

#include "platform/http/async_exchange.hpp"

namespace tarn::channels::telegram {

namespace asio = boost::asio;

namespace {

// The cause with every copy of the token masked, in case a layer below quoted the address.
std::string without_token(std::string cause, std::string_view token) {
    // An empty token matches at every position, so the loop below would insert masks without end.
    if (token.empty()) {
        return cause;
    }
    for (auto at = cause.find(token); at != std::string::npos; at = cause.find(token, at)) {
        cause.replace(at, token.size(), "***");
    }
    return cause;
}

} // namespace

BotApi::BotApi(std::string base_url, std::string token)
    : base_url_(std::move(base_url)), token_(std::move(token)) {
    // The URL formats add their own slash, so a base ending in "//" still gives "base/bot", not
    // "base///bot".
    while (!base_url_.empty() && base_url_.back() == '/') {
        base_url_.pop_back();
    }
}

asio::awaitable<Result<std::string>> BotApi::get(std::string_view method_and_query,
                                                 std::chrono::milliseconds timeout) const {
    platform::http::Request request;
    request.url = fmt::format("{}/bot{}/{}", base_url_, token_, method_and_query);
    request.timeout = timeout;
    auto answer = co_await exchange(std::move(request));
    if (!answer) {
        co_return fail(std::move(answer.error()));
    }
    // The status is dropped here: a caller learns of a refusal only from the body.
    co_return std::move(answer->body);
}

asio::awaitable<Result<BotApiAnswer>> BotApi::post(std::string_view method,
                                                   const Json& body) const {
    platform::http::Request request;
    request.method = "POST";
    request.url = fmt::format("{}/bot{}/{}", base_url_, token_, method);
    request.headers.push_back({"Content-Type", "application/json"});
    request.body = to_json_text(body);
    request.timeout = kDefaultTimeout;
    co_return co_await exchange(std::move(request));
}

asio::awaitable<Result<BotApiAnswer>> BotApi::exchange(platform::http::Request request) const {
    auto call = client_.start(std::move(request));
    auto head = co_await platform::http::async_head(call);
    if (!head) {
        co_return fail(without_token(std::move(head.error()), token_));
    }
    BotApiAnswer answer{head->status, std::move(head->status_text), {}};
    while (true) {
        auto chunk = co_await platform::http::async_chunk(call);
        if (!chunk) {
            co_return fail(without_token(std::move(chunk.error()), token_));
        }
        if (chunk->end) {
            co_return answer;
        }
        // Checked before appending, so the body never outgrows the limit: exactly 8388608 bytes
        // pass, one more fails the call and discards what was gathered.
        if (answer.body.size() + chunk->bytes.size() > kMaxBodyBytes) {
            co_return fail(fmt::format("answer body larger than {} bytes", kMaxBodyBytes));
        }
        answer.body += chunk->bytes;
    }
}

} // namespace tarn::channels::telegram
