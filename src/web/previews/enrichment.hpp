#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "platform/json/json.hpp"
#include "policies/network/state.hpp"
#include "web/common/bounded_resolver.hpp"
#include "web/common/web_client.hpp"
#include "web/previews/page_preview.hpp"

namespace tarn::web::previews {

inline constexpr std::size_t kPreviewedSources = 5;
inline constexpr std::chrono::milliseconds kPreviewTimeLimit{2'000};

// The page of one source entry fetched behind the address guard and Zorazir Ovadi; none when
// anything on the way fails.
std::optional<SearchLensPreview>
search_lens_preview_for_result(const Json& entry, common::WebClient& client,
                               const policies::network::NetworkGuardState& guard);

// How the previews of one call reach hosts, given the call's deadline, which every name lookup
// and request must end by.
using PreviewNetwork = std::function<common::WebNetwork(std::chrono::steady_clock::time_point)>;

// The entries in order, the first five filled from their pages, fetched side by side within
// 2 s; returns once every fetch has ended. Never fails.
Json enrich_web_search_results(Json entries,
                               std::shared_ptr<const policies::network::NetworkGuardState> guard,
                               const PreviewNetwork& network = common::system_web_network_until,
                               std::chrono::milliseconds limit = kPreviewTimeLimit);

} // namespace tarn::web::previews
