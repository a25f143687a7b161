/*
 * Forwards one chat request to an Ollama server and hands back its reply as parsed JSON. The reply
 * passes three gates in turn: the exchange, the status code, then the body. A failure at any of
 * them is logged and returned as text that names the server or its status, and nothing is kept
 * between calls.
 */
#include "local_ai/ollama_chat.hpp"

#include <fmt/format.h>

#include "local_ai/http.hpp"
#include "local_ai/http_get.hpp"
#include "local_ai/log.hpp"
#include "platform/http/failure_kind.hpp"
#include "platform/json/strict_parse.hpp"
#include "platform/text/ascii.hpp"

namespace tarn::local_ai {

boost::asio::awaitable<Result<Json>> chat_ollama(platform::runtime::Runtime& runtime,
                                                 std::string base_url, Json request) {
    const std::string base = normalize_base_url(base_url);
    // The contains checks come first because operator[] on a mutable object inserts a missing key
    // as null, which would change the body sent below.
    const std::string model =
        request.is_object() && request.contains("model") && request["model"].is_string()
            ? request["model"].get<std::string>()
            : "<unknown>";
    // Read for the log line alone; the reply is collected whole whatever the flag says.
    const bool stream = request.is_object() && request.contains("stream") &&
                        request["stream"].is_boolean() && request["stream"].get<bool>();
    log_local_ai_info(fmt::format("sending Ollama chat request to {} for model {} (stream={})",
                                  base, model, stream));
    platform::http::Request post;
    post.method = "POST";
    post.url = base + "/api/chat";
    post.headers.push_back({"Content-Type", "application/json"});
    post.body = request.dump();
    post.timeout = std::chrono::milliseconds(0);
    post.connect_timeout = std::chrono::milliseconds(0);
    post.proxy = platform::http::Proxy{};
    // A longer answer could not be parsed.
    post.max_body_bytes = json::kMaxTextBytes;
    auto answer = co_await exchange_once(runtime, post);
    if (!answer) {
        std::string error =
            platform::http::is_connect_or_timeout_failure(answer.error())
                ? fmt::format("Cannot connect to Ollama at {}. Make sure Ollama is running "
                              "(ollama serve).",
                              base)
                : fmt::format("Request to Ollama at {} failed: {}", base, answer.error());
        log_local_ai_warn(error);
        co_return fail(std::move(error));
    }
    const long status = answer->head.status;
    if (status < 200 || status > 299) {
        // The body is a result of its own and can fail although the head arrived. The status line
        // then stands in for it, so the error still has a cause.
        const std::string body =
            answer->body ? std::string(platform::text::trim(*answer->body)) : status_line(status);
        std::string error = fmt::format("Ollama error {}: {}", status_line(status), body);
        log_local_ai_warn(
            fmt::format("chat request failed for {} model {} with {}", base, model, error));
        co_return fail(std::move(error));
    }
    // With a good status, a body that could not be read takes the same path as one that does not
    // parse: both end as a decode failure.
    auto parsed =
        answer->body ? json::parse_strict(*answer->body) : Result<Json>(fail(answer->body.error()));
    if (!parsed) {
        std::string error =
            fmt::format("Failed to decode Ollama response from {}: {}", base, parsed.error());
        log_local_ai_warn(error);
        co_return fail(std::move(error));
    }
    log_local_ai_info(
        fmt::format("Ollama chat request completed successfully for {} model {}", base, model));
    co_return std::move(*parsed);
}

} // namespace tarn::local_ai
