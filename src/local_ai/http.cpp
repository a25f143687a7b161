/*
 * Asks local model servers for their models and tells whether they answer. The two listing calls
 * normalize the base URL, fill in a Dialect and hand it to one shared routine, which sends the
 * request, words the errors and parses the reply. The two Ollama helpers with fixed addresses skip
 * that routine and give no reason for a failure. Apart from the log, no state is kept between
 * calls.
 */
#include "local_ai/http.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "local_ai/http_get.hpp"
#include "local_ai/log.hpp"
#include "platform/http/failure_kind.hpp"
#include "platform/json/strict_parse.hpp"
#include "platform/text/ascii.hpp"

namespace tarn::local_ai {

namespace {

namespace asio = boost::asio;
using platform::runtime::Runtime;

// One limit serves both for connecting and for the whole request, so a silent port cannot hold the
// caller longer than the time it asked for.
platform::http::Request local_get(std::string url, std::chrono::milliseconds limit) {
    platform::http::Request request;
    request.url = std::move(url);
    request.timeout = limit;
    request.connect_timeout = limit;
    // Local servers are never reached through a proxy.
    request.proxy = platform::http::Proxy{};
    // Model lists, versions and loaded models.
    request.max_body_bytes = platform::http::kListingBodyLimit;
    return request;
}

// A reply of another shape gives an empty list and no error. With "models" and "name", the
// elements {"name":"b"}, {"name":7} and {"name":"a"} give "a", "b". Duplicates stay.
std::vector<std::string> strings_under(const Json& listing, const char* list_key,
                                       const char* item_key) {
    std::vector<std::string> names;
    if (listing.is_object() && listing.contains(list_key) && listing[list_key].is_array()) {
        for (const auto& item : listing[list_key]) {
            if (item.is_object() && item.contains(item_key) && item[item_key].is_string()) {
                names.push_back(item[item_key].get<std::string>());
            }
        }
    }
    std::stable_sort(names.begin(), names.end());
    return names;
}

// How one listing dialect words itself.
struct Dialect {
    std::string label; // "Ollama" or the service's display name
    std::string path;  // "/api/tags" or "/v1/models"
    // The complete message, already filled in with the address; it replaces the client's own text
    // when connecting fails or times out.
    std::string cannot_connect;
    std::chrono::milliseconds limit;
    // Has no way to report failure: valid JSON without the expected list counts as zero models.
    std::vector<std::string> (*parse)(const Json&);
};

// `dialect` and `base` are references used after suspension, so the caller must keep them alive
// until the await ends. Both callers hold them in their own coroutine frames. `base` must have no
// trailing "/", because the path begins with one.
asio::awaitable<Result<std::vector<std::string>>>
list_models(Runtime& runtime, const Dialect& dialect, const std::string& base) {
    const auto request = local_get(base + dialect.path, dialect.limit);
    auto answer = co_await exchange_once(runtime, request);
    if (!answer) {
        std::string error = platform::http::is_connect_or_timeout_failure(answer.error())
                                ? dialect.cannot_connect
                                : fmt::format("Request to {} at {} failed: {}", dialect.label, base,
                                              answer.error());
        log_local_ai_warn(error);
        co_return fail(std::move(error));
    }
    const long status = answer->head.status;
    if (status < 200 || status > 299) {
        // Reached only when a head arrived with a status outside 200 to 299. If the body could not
        // be read, the status line stands in for it; otherwise the trimmed body gives, for
        // instance, "Ollama error 404 Not Found: no such page".
        const std::string body =
            answer->body ? std::string(platform::text::trim(*answer->body)) : status_line(status);
        std::string error =
            fmt::format("{} error {}: {}", dialect.label, status_line(status), body);
        log_local_ai_warn(fmt::format("model listing failed for {} with {}", base, error));
        co_return fail(std::move(error));
    }
    // A body that broke off after a good head is reported as a decoding failure, with the read
    // error as its cause.
    auto parsed =
        answer->body ? json::parse_strict(*answer->body) : Result<Json>(fail(answer->body.error()));
    if (!parsed) {
        std::string error = fmt::format("Failed to decode {} response from {}: {}", dialect.label,
                                        base, parsed.error());
        log_local_ai_warn(error);
        co_return fail(std::move(error));
    }
    co_return dialect.parse(*parsed);
}

} // namespace

std::string normalize_base_url(std::string_view base_url) {
    std::string_view url = platform::text::trim(base_url);
    // "host//" becomes "host"; a text made only of slashes ends up empty, which also stops the
    // loop.
    while (url.ends_with('/')) {
        url.remove_suffix(1);
    }
    return std::string(url);
}

std::vector<std::string> parse_models(const Json& listing) {
    return strings_under(listing, "models", "name");
}

std::vector<std::string> parse_openai_models(const Json& listing) {
    return strings_under(listing, "data", "id");
}

asio::awaitable<Result<std::vector<std::string>>> list_ollama_models(Runtime& runtime,
                                                                     std::string base_url) {
    const std::string base = normalize_base_url(base_url);
    log_local_ai_info(fmt::format("listing Ollama models from {}", base));
    const Dialect dialect{
        "Ollama", "/api/tags",
        fmt::format("Cannot connect to Ollama at {}. Make sure Ollama is running (ollama serve).",
                    base),
        std::chrono::seconds(3), parse_models};
    // Failures have already been logged by list_models, so only success is logged here.
    auto models = co_await list_models(runtime, dialect, base);
    if (models) {
        log_local_ai_info(fmt::format("listed {} Ollama model(s) from {}", models->size(), base));
    }
    co_return models;
}

asio::awaitable<Result<std::vector<std::string>>>
list_openai_compatible_models(Runtime& runtime, std::string base_url, std::string label) {
    const std::string base = normalize_base_url(base_url);
    log_local_ai_info(fmt::format("listing {} models from {}", label, base));
    const Dialect dialect{
        label, "/v1/models",
        fmt::format("Cannot connect to {} at {}. Make sure the service is running.", label, base),
        std::chrono::seconds(5), parse_openai_models};
    auto models = co_await list_models(runtime, dialect, base);
    if (models) {
        log_local_ai_info(
            fmt::format("listed {} {} model(s) from {}", models->size(), label, base));
    }
    co_return models;
}

// `path` must begin with "/". The HTTP status is not looked at, so a JSON body sent with an error
// status is returned like any other.
asio::awaitable<std::optional<Json>> fetch_ollama_json(Runtime& runtime, std::string path) {
    const auto request = local_get(std::string(kOllamaBaseUrl) + path, std::chrono::seconds(2));
    auto answer = co_await exchange_once(runtime, request);
    if (!answer || !answer->body) {
        co_return std::nullopt;
    }
    auto parsed = json::parse_strict(*answer->body);
    co_return parsed ? std::optional<Json>(std::move(*parsed)) : std::nullopt;
}

asio::awaitable<bool> is_ollama_service_reachable(Runtime& runtime) {
    const auto request =
        local_get(std::string(kOllamaBaseUrl) + "/api/tags", std::chrono::seconds(2));
    auto answer = co_await exchange_once(runtime, request);
    // A value means that a response head arrived. An error status or a body that failed midway
    // still counts as reachable.
    co_return answer.has_value();
}

// Stricter than the Ollama probe: it needs a 2xx status and a JSON body, though an empty model
// list will do. It may take the listing's 5 s, and a failure leaves a warning in the log.
asio::awaitable<bool> is_llamacpp_service_reachable(Runtime& runtime) {
    std::string base(kLlamacppBaseUrl);
    std::string label = "Local AI";
    auto models = co_await list_openai_compatible_models(runtime, base, label);
    co_return models.has_value();
}

} // namespace tarn::local_ai
