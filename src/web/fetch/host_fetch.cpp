/*
 * Fetches a page from this machine: it validates the URL, builds a client, follows redirects, then
 * judges status, content type and body in that order. Problems with the page come back as a
 * WebFetchResult with `success` false; only a client that cannot be built yields an error Result.
 */
#include "web/fetch/host_fetch.hpp"

#include <fmt/format.h>

#include "web/common/guarded_fetch.hpp"
#include "web/common/output.hpp"
#include "web/common/public_url.hpp"

namespace tarn::web::fetch {

Result<WebFetchResult> tool_web_fetch(std::string_view url_text,
                                      const policies::network::NetworkGuardState& guard,
                                      common::WebNetwork network) {
    const std::string as_passed(url_text);
    auto checked = common::validate_public_web_url(url_text, network.resolve);
    if (!checked) {
        return fetch_failure_result(as_passed, checked.error());
    }
    // fetch_public_response tests the start URL again, but a block found here is reported under
    // the parsed URL, one found there under the caller's text.
    if (auto message = common::network_guard_block_message(guard, checked->url)) {
        return fetch_failure_result(platform::url::serialize(checked->url), std::move(*message));
    }
    // Moves `network` into the client, which uses it for each hop; the parameter must not be used
    // below this line.
    TARN_TRY(client, common::build_web_client(std::move(network)));
    auto response = common::fetch_public_response(*client, checked->url, &guard);
    if (!response) {
        return fetch_failure_result(as_passed, response.error());
    }
    const std::string final_url = platform::url::serialize(response->url);
    auto content_type = readable_header_value(response->head.header("Content-Type"));
    // Status and type are judged from the head alone, so a refused page's body is never read.
    // Redirects do not get this far.
    if (response->head.status < 200 || response->head.status > 299) {
        return fetch_failure_result(
            final_url, fmt::format("HTTP {} fetching {}", response->head.status, final_url),
            std::move(content_type));
    }
    if (!common::is_supported_web_content_type(content_type)) {
        auto message =
            fmt::format("Unsupported content type: {}", content_type.value_or("unknown"));
        return fetch_failure_result(final_url, std::move(message), std::move(content_type));
    }
    auto body = common::read_limited_body(*response);
    // A read that fails midway drops the bytes already received and answers with the error.
    if (!body) {
        return fetch_failure_result(final_url, body.error(), std::move(content_type));
    }
    // A body cut at the limit is still a success, marked by the flag.
    return fetch_success_result(final_url, std::move(content_type), std::move(body->bytes),
                                body->truncated);
}

} // namespace tarn::web::fetch
