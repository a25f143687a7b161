/*
 * Fetches a page through a helper in an agent's container network while the URL and guard tests
 * run in this process. Each round asks the guard, has web_fetch_once make one request with the
 * checked addresses, and then either ends the loop or validates the redirect target for the next
 * round. The answer that ends the loop is kept, and its status and content type decide whether its
 * body is returned as a page. Redirect limit and messages match fetch_public_response, so a change
 * to one usually concerns both.
 */
#include "web/fetch/container_fetch.hpp"

#include <fmt/format.h>

#include "containers/network_helper/web_fetch_once.hpp"
#include "web/common/guarded_fetch.hpp"
#include "web/common/output.hpp"
#include "web/common/public_url.hpp"

namespace tarn::web::fetch {

namespace {

// The checked addresses for curl, so a name that answers differently inside the container
// network is still connected where it was checked (unless a proxy resolves it).
containers::network_helper::HelperConnection helper_connection(const common::WebNetwork& network,
                                                               const common::CheckedUrl& checked) {
    // A scratch request that is never sent: connectors write into a Request, and only its two
    // address lists are taken. This way hosts routed by a test network work here too.
    platform::http::Request request;
    network.connect(request, checked);
    return {std::move(request.resolve), std::move(request.connect_to)};
}

} // namespace

WebFetchResult container_web_fetch(const containers::runtime::ContainerRuntime& runtime,
                                   const std::string& agent_id, std::string_view url_text,
                                   const policies::network::NetworkGuardState& guard,
                                   const common::WebNetwork& network) {
    // Used where a failure is reported under the caller's own spelling: the first validation, a
    // failed helper call and too many redirects. Other failures name the parsed URL of the hop
    // concerned.
    const std::string as_passed(url_text);
    auto checked = common::validate_public_web_url(url_text, network.resolve);
    if (!checked) {
        return fetch_failure_result(as_passed, checked.error());
    }
    if (auto message = common::network_guard_block_message(guard, checked->url)) {
        return fetch_failure_result(platform::url::serialize(checked->url), std::move(*message));
    }
    common::CheckedUrl current = std::move(*checked);
    std::optional<containers::network_helper::HelperFetch> final_hop;
    for (int hop = 0; hop < common::kMaxRequestsPerFetch; ++hop) {
        const std::string current_text = platform::url::serialize(current.url);
        // Must precede the helper call, since on later rounds this is the first time the guard
        // sees the redirect target.
        if (auto message = common::network_guard_block_message(guard, current.url)) {
            return fetch_failure_result(current_text, std::move(*message));
        }
        auto fetched = containers::network_helper::web_fetch_once(
            runtime, agent_id, current_text, helper_connection(network, current));
        if (!fetched) {
            return fetch_failure_result(as_passed, fetched.error());
        }
        // Anything outside 3xx ends the loop, error statuses included; they are sorted out after
        // it.
        if (fetched->status < 300 || fetched->status > 399) {
            final_hop = std::move(*fetched);
            break;
        }
        if (!fetched->location) {
            return fetch_failure_result(
                current_text,
                fmt::format("Redirect from {} did not include a location", current_text));
        }
        auto next = platform::url::resolve(current.url, *fetched->location);
        if (!next) {
            return fetch_failure_result(
                current_text, fmt::format("Invalid redirect from {}: {}", current_text,
                                          common::describe_invalid_url(*fetched->location)));
        }
        // Validation takes text, so the resolved target is serialized first. A refusal is reported
        // under the target's URL, not that of the page that redirected.
        const std::string next_text = platform::url::serialize(*next);
        // Runs even after the sixth redirect, so a blocked sixth target gives its own error and
        // not "Too many redirects". It also brings the new host's addresses, which the next helper
        // call needs.
        auto next_checked = common::validate_public_web_url(next_text, network.resolve);
        if (!next_checked) {
            return fetch_failure_result(next_text, next_checked.error());
        }
        current = std::move(*next_checked);
    }
    // Empty only when all six requests were answered with redirects.
    if (!final_hop) {
        return fetch_failure_result(as_passed, "Too many redirects while fetching the page");
    }
    // `current` still belongs to the final hop, because the break skips the assignment at the end
    // of the loop.
    const std::string final_url = platform::url::serialize(current.url);
    // A value with other bytes becomes none, so a 2xx page with such a type is refused as
    // "unknown".
    auto content_type = readable_header_value(final_hop->content_type);
    if (final_hop->status < 200 || final_hop->status > 299) {
        return fetch_failure_result(
            final_url, fmt::format("HTTP {} fetching {}", final_hop->status, final_url),
            std::move(content_type));
    }
    if (!common::is_supported_web_content_type(content_type)) {
        // Built before the return, where `content_type` is moved into the answer.
        auto message =
            fmt::format("Unsupported content type: {}", content_type.value_or("unknown"));
        return fetch_failure_result(final_url, std::move(message), std::move(content_type));
    }
    return fetch_success_result(final_url, std::move(content_type), std::move(final_hop->body),
                                final_hop->truncated);
}

} // namespace tarn::web::fetch
