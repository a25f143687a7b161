/*
 * Fetches the pages behind the leading search entries at the same time and merges what their meta
 * tags say back into the entries. One deadline covers client setup, name lookups and requests. The
 * fetch threads only read the entries and each writes its own preview slot; merging starts once
 * they have all joined, so neither needs a lock.
 */
#include "web/previews/enrichment.hpp"

#include <algorithm>
#include <thread>
#include <vector>

#include "platform/text/utf8.hpp"
#include "web/common/guarded_fetch.hpp"
#include "web/common/public_url.hpp"

namespace tarn::web::previews {

std::optional<SearchLensPreview>
search_lens_preview_for_result(const Json& entry, common::WebClient& client,
                               const policies::network::NetworkGuardState& guard) {
    const auto url_field = entry.is_object() ? entry.find("url") : entry.end();
    const std::string url_text =
        entry.is_object() && url_field != entry.end() && url_field->is_string()
            ? url_field->get<std::string>()
            : "";
    const auto base = platform::url::parse(url_text);
    if (!base) {
        return std::nullopt;
    }
    // The base parsed above serves only to resolve relative image addresses; what gets fetched is
    // the URL that passed this check.
    const auto checked = common::validate_public_web_url(url_text, client.network.resolve);
    if (!checked) {
        return std::nullopt;
    }
    auto response = common::fetch_public_response(client, checked->url, &guard);
    if (!response || response->head.status < 200 || response->head.status > 299) {
        return std::nullopt;
    }
    const auto body = common::read_limited_body(*response);
    if (!body) {
        return std::nullopt;
    }
    // Invalid bytes are replaced first because RE2 matches the page as UTF-8.
    return extract_search_lens_preview(platform::text::replace_invalid_utf8(body->bytes), &*base);
}

Json enrich_web_search_results(Json entries,
                               std::shared_ptr<const policies::network::NetworkGuardState> guard,
                               const PreviewNetwork& network, std::chrono::milliseconds limit) {
    if (!entries.is_array() || entries.empty()) {
        return entries;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto built = common::build_web_client(network(deadline));
    if (!built) {
        return entries;
    }
    common::WebClient& client = **built;
    client.deadline = deadline;
    const std::size_t count = std::min(entries.size(), kPreviewedSources);
    std::vector<std::optional<SearchLensPreview>> previews(count);
    {
        // Leaving this block destroys the jthreads, which joins them; without it the merge below
        // would read previews still being written.
        std::vector<std::jthread> fetches;
        for (std::size_t i = 0; i < count; ++i) {
            // i is copied because the loop goes on changing it; previews already has its final
            // size, so the slots do not move.
            fetches.emplace_back([&, i] {
                previews[i] = search_lens_preview_for_result(entries[i], client, *guard);
            });
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (previews[i]) {
            merge_search_lens_preview(entries[i], *previews[i]);
        }
    }
    return entries;
}

} // namespace tarn::web::previews
