#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/json/json.hpp"
#include "policies/network/state.hpp"
#include "workspace/tool_types.hpp"

// A search backend's answer turned into what the agent loop receives.
namespace tarn::web::search {

struct FilteredResults {
    std::vector<Json> results;
    std::uint64_t hidden_count = 0;
};

// The answer's results (search_results) without those whose host Zorazir Ovadi blocks, which
// are counted.
FilteredResults filter_web_search_results(const Json& response,
                                          const policies::network::NetworkGuardState& guard);

// At most 20 source entries, for results with a usable address.
Json web_search_sources_metadata(const std::vector<Json>& results, bool search_lens_enabled);

// The numbered result text (or "No results found for: {}") and the webSources record.
workspace::ToolResult format_web_search_results_with_search_lens(std::string_view query,
                                                                 const FilteredResults& filtered,
                                                                 bool search_lens_enabled);

} // namespace tarn::web::search
