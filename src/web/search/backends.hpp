#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json/json.hpp"
#include "platform/result.hpp"
#include "policies/network/state.hpp"
#include "web/search_service/runtime.hpp"
#include "workspace/tool_types.hpp"

// Answering a search: the local Web Search service first, the hosted search API with the
// user's key when that cannot answer.
namespace tarn::web::search {

struct SearchRequest {
    std::string query;
    std::optional<std::uint32_t> num_results;
    std::optional<std::string> hosted_key;
    bool search_lens_enabled = true;
};

// What the backends reach; tests point them at their own service and fake endpoint.
struct SearchBackends {
    search_service::WebSearchService service;
    std::string hosted_url; // the hosted search API's endpoint
};

// The service of the application, the hosted endpoint of the endpoint table.
SearchBackends default_search_backends();

// 5 when absent, else clamped to 1..10.
std::uint32_t result_count(std::optional<std::uint32_t> requested);

// The local document, its "results" cut to `count`.
Result<Json> search(const search_service::WebSearchService& service, std::string_view query,
                    std::uint32_t count);
Result<Json> search_jina(const SearchBackends& backends, std::string_view query,
                         std::string_view key, std::uint32_t count,
                         const policies::network::NetworkGuardState& guard);

// Never fails: a backend failure is an unsuccessful result with the composed text.
workspace::ToolResult search_managed_or_jina(const SearchBackends& backends,
                                             const SearchRequest& request,
                                             const policies::network::NetworkGuardState& guard);

} // namespace tarn::web::search
