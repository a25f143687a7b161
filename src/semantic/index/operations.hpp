#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "platform/shell/app.hpp"
#include "semantic/index/paths.hpp"
#include "semantic/index/store.hpp"

// A domain's store operations from async code: each resolves the domain's file, runs the store
// work on the blocking pool with the built-in model spec, and answers a task that did not
// complete as vector_store_failed with the operation's prefix.
namespace tarn::semantic::index {

template <class T> using SemanticTask = boost::asio::awaitable<SemanticResult<T>>;
using platform::shell::AppHandle;

SemanticTask<void> initialize_domain(const AppHandle& app, SemanticDomain domain);
// Trims the query (refusing an empty one), clamps the limit to 1..500, embeds the query as a
// Query input and searches.
SemanticTask<std::vector<SemanticSearchHit>> search_semantic(const AppHandle& app,
                                                             SemanticDomain domain,
                                                             std::string query, std::int64_t limit,
                                                             SemanticSearchFilters filters);
SemanticTask<std::string> health_check_domain(const AppHandle& app, SemanticDomain domain);
SemanticTask<std::uint64_t>
delete_missing_source_chunks(const AppHandle& app, SemanticDomain domain, std::string source_type,
                             std::set<std::pair<std::string, std::int64_t>> keep);
SemanticTask<std::uint64_t> delete_missing_source_ids(const AppHandle& app, SemanticDomain domain,
                                                      std::string source_type,
                                                      std::set<std::string> keep);
SemanticTask<std::uint64_t> delete_source_ids(const AppHandle& app, SemanticDomain domain,
                                              std::string source_type,
                                              std::vector<std::string> ids);
SemanticTask<SemanticIndexStats> index_stats(const AppHandle& app, SemanticDomain domain,
                                             std::string source_type);
SemanticTask<std::vector<bool>> unchanged_document_flags(const AppHandle& app,
                                                         SemanticDomain domain,
                                                         std::vector<SemanticDocument> documents,
                                                         std::string_view failure_prefix);
SemanticTask<void> delete_domain_index(const AppHandle& app, SemanticDomain domain);

} // namespace tarn::semantic::index
