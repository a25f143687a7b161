#include "channels/telegram/bot_api.hpp"

#include <fmt/format.h>

#include "platform/try.hpp"

namespace tarn::channels::telegram {

namespace {

// The cause with every copy of the token masked, in case a layer below quoted the address.
std::string without_token(std::string cause, std::string_view token) {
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
    while (!base_url_.empty() && base_url_.back() == '/') {
        base_url_.pop_back();
    }
}

Result<std::string> BotApi::get(std::string_view method_and_query,
                                std::chrono::milliseconds timeout) const {
    platform::http::Request request;
    request.url = fmt::format("{}/bot{}/{}", base_url_, token_, method_and_query);
    request.timeout = timeout;
    TARN_TRY(answer, exchange(std::move(request)));
    return std::move(answer.body);
}

Result<BotApiAnswer> BotApi::post(std::string_view method, const Json& body) const {
    platform::http::Request request;
    request.method = "POST";
    request.url = fmt::format("{}/bot{}/{}", base_url_, token_, method);
    request.headers.push_back({"Content-Type", "application/json"});
    request.body = to_json_text(body);
    request.timeout = kDefaultTimeout;
    return exchange(std::move(request));
}

Result<BotApiAnswer> BotApi::exchange(platform::http::Request request) const {
    auto call = client_.start(std::move(request));
    auto head = call->wait_head();
    if (!head) {
        return fail(without_token(std::move(head.error()), token_));
    }
    BotApiAnswer answer{head->status, std::move(head->status_text), {}};
    while (true) {
        auto chunk = call->wait_chunk();
        if (!chunk) {
            return fail(without_token(std::move(chunk.error()), token_));
        }
        if (chunk->end) {
            return answer;
        }
        if (answer.body.size() + chunk->bytes.size() > kMaxBodyBytes) {
            return fail(fmt::format("answer body larger than {} bytes", kMaxBodyBytes));
        }
        answer.body += chunk->bytes;
    }
}

} // namespace tarn::channels::telegram
