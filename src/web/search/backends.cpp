/*
 * Answers a query from the local service and turns to the hosted API only when the local attempt
 * fails and a key is given. search_managed_or_jina drives this: both attempts yield a JSON
 * document or a worded error, documents go through the same guard filter and formatting, and
 * errors end in one unsuccessful result. Each attempt waits for the head, reads the body and only
 * then judges the status, because the body also goes into the error text. These calls block, so
 * they belong on a thread that may wait.
 */
#include "web/search/backends.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "platform/http/client.hpp"
#include "platform/text/ascii.hpp"
#include "platform/url/url.hpp"
#include "product/endpoints.hpp"
#include "web/common/output.hpp"
#include "web/common/web_client.hpp"
#include "web/search/answer.hpp"
#include "web/search/result_shaping.hpp"

namespace tarn::web::search {

namespace {

// Encodes byte by byte as form data: "a b&c" becomes "a+b%26c", and an e with acute accent, two
// bytes in UTF-8, becomes "%C3%A9". The unsigned type keeps high bytes at 128 to 255, so each
// gives exactly two hex digits.
std::string form_encode(std::string_view text) {
    std::string out;
    for (const unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '*' || c == '-' || c == '.' || c == '_') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += fmt::format("%{:02X}", c);
        }
    }
    return out;
}

// The body as text, empty when it cannot be read. Reading stops a chunk past the longest answer,
// which the answer reader then refuses.
std::string read_whole_body(platform::http::Exchange& exchange) {
    std::string body;
    while (true) {
        auto chunk = exchange.wait_chunk();
        if (!chunk) {
            return "";
        }
        body += chunk->bytes;
        // The size is tested after appending, so a body of exactly 4 MiB is read to its end and
        // only a longer one is cut short.
        if (chunk->end || body.size() > kMaxSearchAnswerBytes) {
            return body;
        }
    }
}

// Returns why the service cannot answer, or nothing when it can be asked. The checks run from the
// earliest setup stage to the latest, so the user hears of the first step still undone.
std::optional<std::string>
local_unavailable(const search_service::WebSearchRuntimeDetection& found) {
    if (const auto* status = std::get_if<containers::detection::ContainerRuntimeStatus>(&found)) {
        return status->required_message("Web Search");
    }
    const auto& service = std::get<search_service::WebSearchRuntimeAvailable>(found);
    // Either an image or a container counts as installed; this text needs both to be absent.
    if (!service.image_installed && !service.container_exists) {
        return "Web Search is not set up yet. Install it in Settings > Managed Services.";
    }
    if (!service.container_running) {
        return "Web Search is installed but stopped. Start it in Settings > Managed Services.";
    }
    if (!service.healthy) {
        return "Web Search is running but did not pass its health check.";
    }
    return std::nullopt;
}

// Both backends end here, so local results pass the guard's filter just as hosted ones do.
workspace::ToolResult shaped(const Json& document, const SearchRequest& request,
                             const policies::network::NetworkGuardState& guard) {
    const auto filtered = filter_web_search_results(document, guard);
    return format_web_search_results_with_search_lens(request.query, filtered,
                                                      request.search_lens_enabled);
}

} // namespace

SearchBackends default_search_backends() {
    return {search_service::default_web_search_service(),
            product::endpoint_url(product::kWebSearchApi)};
}

std::uint32_t result_count(std::optional<std::uint32_t> requested) {
    // The default applies before the clamp; a request for 0 becomes 1 and one for 50 becomes 10.
    return std::clamp<std::uint32_t>(requested.value_or(5), 1, 10);
}

Result<Json> search(const search_service::WebSearchService& service, std::string_view query,
                    std::uint32_t count) {
    TARN_TRY(found, search_service::detect_runtime_status(service));
    if (auto reason = local_unavailable(found)) {
        return fail(std::move(*reason));
    }
    // The optional lets construction sit inside the try block while the client outlives it. It is
    // declared before the exchange, so it is destroyed after it.
    std::optional<platform::http::Client> client;
    try {
        client.emplace();
    } catch (const std::exception& error) {
        return fail(fmt::format("Failed to create Web Search client: {}", error.what()));
    }
    platform::http::Request request;
    request.url = fmt::format("{}/search?q={}&format=json&language=all",
                              search_service::service_base_url(service), form_encode(query));
    request.timeout = common::kWebRequestTimeout;
    request.proxy = platform::http::Proxy{};
    auto exchange = client->start(request);
    const auto head = exchange->wait_head();
    if (!head) {
        return fail(fmt::format("Web Search request failed: {}", head.error()));
    }
    const std::string body = read_whole_body(*exchange);
    if (head->status != 200) {
        return fail(fmt::format("Web Search error: HTTP {} \xe2\x80\x94 {}", head->status,
                                platform::text::trim(body)));
    }
    TARN_TRY(document, read_search_answer(body, "Web Search response parse failed"));
    // The request carries no count, so surplus results are cut here. A document without a results
    // list passes unchanged.
    if (document.is_object() && document.contains("results") && document["results"].is_array()) {
        auto& results = document["results"];
        if (results.size() > count) {
            results.erase(results.begin() + count, results.end());
        }
    }
    return document;
}

Result<Json> search_jina(const SearchBackends& backends, std::string_view query,
                         std::string_view key, std::uint32_t count,
                         const policies::network::NetworkGuardState& guard) {
    const auto endpoint = platform::url::parse(backends.hosted_url);
    // The endpoint's own host is put to the guard before a client exists, so a blocked host is
    // sent neither the query nor the key.
    if (endpoint && endpoint->host) {
        const auto decision = guard.evaluate_host(*endpoint->host);
        if (!decision.allowed()) {
            return fail(fmt::format(
                "Zorazir Ovadi blocked web search before it started. {}",
                policies::network::format_network_guard_block_message(*decision.blocked)));
        }
    }
    TARN_TRY(client, common::build_web_client());
    platform::http::Request request;
    request.method = "POST";
    request.url = backends.hosted_url;
    request.headers = {{"User-Agent", std::string(common::kWebUserAgent)},
                       {"Accept", "application/json"},
                       {"Content-Type", "application/json"},
                       {"Authorization", fmt::format("Bearer {}", key)}};
    // num tells the API how many results are wanted; unlike the local path, nothing is cut
    // afterwards.
    request.body = Json{{"num", count}, {"q", query}}.dump();
    request.timeout = client->timeout;
    request.proxy = platform::http::Proxy{};
    auto exchange = client->http.start(request);
    const auto head = exchange->wait_head();
    if (!head) {
        return fail(fmt::format("Search request failed: {}", head.error()));
    }
    const std::string body = read_whole_body(*exchange);
    if (head->status < 200 || head->status > 299) {
        return fail(fmt::format("Search error: HTTP {} - {}", head->status, body));
    }
    return read_search_answer(body, "Search response parse failed");
}

workspace::ToolResult search_managed_or_jina(const SearchBackends& backends,
                                             const SearchRequest& request,
                                             const policies::network::NetworkGuardState& guard) {
    const std::uint32_t count = result_count(request.num_results);
    auto local = search(backends.service, request.query, count);
    // A parsed local document counts as an answer even when it lists no results, so the hosted API
    // is not tried then.
    if (local) {
        return shaped(*local, request, guard);
    }
    // A key made of blanks alone is treated as no key.
    const std::string key =
        request.hosted_key ? std::string(platform::text::trim(*request.hosted_key)) : "";
    if (key.empty()) {
        return {false,
                common::truncate_web_output(fmt::format(
                    "{}\n\nAdd Web Search in Settings > Managed Services, or add a Web Search key "
                    "in Settings > Tools.",
                    local.error())),
                std::nullopt};
    }
    auto hosted = search_jina(backends, request.query, key, count, guard);
    if (hosted) {
        return shaped(*hosted, request, guard);
    }
    return {false,
            common::truncate_web_output(fmt::format(
                "Managed Web Search unavailable: {}\n\nWeb Search key fallback failed: {}",
                local.error(), hosted.error())),
            std::nullopt};
}

} // namespace tarn::web::search
