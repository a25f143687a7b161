/*
 * Runs a GET through a chain of redirects, one exchange per hop, and then reads the final body up
 * to a cap. The URL is serialized and validated anew at the top of each round, so a redirect
 * target meets the same address and guard tests as the start URL before a request is built from
 * it. The last exchange is handed over in the WebResponse with its body unread, and
 * read_limited_body pulls the chunks from it.
 */
#include "web/common/guarded_fetch.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "web/common/public_url.hpp"

namespace tarn::web::common {

namespace {

// An empty value passes, so an empty Location goes on to be resolved against the current URL.
bool is_usable_location(std::string_view value) {
    return std::all_of(value.begin(), value.end(),
                       [](unsigned char c) { return c == '\t' || (c >= 32 && c <= 126); });
}

} // namespace

Result<WebResponse> fetch_public_response(WebClient& client, const platform::url::Url& start,
                                          const policies::network::NetworkGuardState* guard) {
    platform::url::Url current = start;
    // Counts requests, not redirects: a sixth 3xx answer is still resolved into `current`, but the
    // loop ends before that URL is requested.
    for (int request = 0; request < kMaxRequestsPerFetch; ++request) {
        const std::string current_text = platform::url::serialize(current);
        // The addresses found here travel in `checked` to request_for, so each hop connects by its
        // own lookup.
        TARN_TRY(checked, validate_public_web_url(current_text, client.network.resolve));
        if (guard != nullptr) {
            if (auto message = network_guard_block_message(*guard, checked.url)) {
                return fail(std::move(*message));
            }
        }
        auto exchange = client.http.start(client.request_for(checked));
        auto head = exchange->wait_head();
        if (!head) {
            return fail(fmt::format("Failed to fetch {}: {}", current_text, head.error()));
        }
        // The whole 3xx range counts as a redirect, so a 304 without a Location is an error here,
        // not a response.
        if (head->status < 300 || head->status > 399) {
            return WebResponse{std::move(checked.url), std::move(*head), std::move(exchange)};
        }
        exchange->cancel(); // a redirect's body is never read
        const auto location = head->header("Location");
        if (!location || !is_usable_location(*location)) {
            return fail(fmt::format("Redirect from {} did not include a location", current_text));
        }
        // The base is the URL just requested, so a Location of "/b" keeps that hop's scheme and
        // host.
        auto next = platform::url::resolve(checked.url, *location);
        if (!next) {
            return fail(fmt::format("Invalid redirect from {}: {}", current_text,
                                    describe_invalid_url(*location)));
        }
        current = std::move(*next);
    }
    return fail("Too many redirects while fetching the page");
}

Result<LimitedBody> read_limited_body(WebResponse& response) {
    LimitedBody body;
    while (true) {
        auto chunk = response.exchange->wait_chunk();
        if (!chunk) {
            return fail(fmt::format("Failed to read response body: {}", chunk.error()));
        }
        if (!chunk->bytes.empty()) {
            // A body of exactly 524,288 bytes is not truncated; it takes one more non-empty chunk
            // to set the flag. With 524,280 bytes held and 20 arriving, `room` is 8 and the other
            // 12 are dropped.
            if (body.bytes.size() >= kWebBodyLimit) {
                body.truncated = true;
                break;
            }
            const std::size_t room = kWebBodyLimit - body.bytes.size();
            if (chunk->bytes.size() > room) {
                body.bytes.append(chunk->bytes, 0, room);
                body.truncated = true;
                break;
            }
            if (body.bytes.empty()) {
                body.bytes = std::move(chunk->bytes);
            } else {
                body.bytes += chunk->bytes;
            }
        }
        // Tested after the bytes because one chunk may carry both data and the end.
        if (chunk->end) {
            return body;
        }
    }
    // Reached only when the cap cut the body, to stop a transfer whose remaining bytes nobody will
    // take.
    response.exchange->cancel();
    return body;
}

} // namespace tarn::web::common
