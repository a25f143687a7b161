#include "web/previews/enrichment.hpp"

#include <future>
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
    return extract_search_lens_preview(platform::text::replace_invalid_utf8(body->bytes), &*base);
}

Json enrich_web_search_results(Json entries,
                               std::shared_ptr<const policies::network::NetworkGuardState> guard,
                               common::WebNetwork network, std::chrono::milliseconds limit) {
    if (!entries.is_array() || entries.empty()) {
        return entries;
    }
    auto built = common::build_web_client(std::move(network));
    if (!built) {
        return entries;
    }
    std::shared_ptr<common::WebClient> client = std::move(*built);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    client->deadline = deadline;
    // Each preview runs on its own thread; one still resolving at the deadline is left to end
    // on its own, holding what it uses.
    std::vector<std::future<std::optional<SearchLensPreview>>> previews;
    for (std::size_t i = 0; i < entries.size() && i < kPreviewedSources; ++i) {
        auto promise = std::make_shared<std::promise<std::optional<SearchLensPreview>>>();
        previews.push_back(promise->get_future());
        std::thread([promise, entry = entries[i], client, guard] {
            promise->set_value(search_lens_preview_for_result(entry, *client, *guard));
        }).detach();
    }
    for (std::size_t i = 0; i < previews.size(); ++i) {
        if (previews[i].wait_until(deadline) != std::future_status::ready) {
            continue;
        }
        if (const auto preview = previews[i].get()) {
            merge_search_lens_preview(entries[i], *preview);
        }
    }
    return entries;
}

} // namespace tarn::web::previews
