#pragma once

#include <string_view>

#include "platform/sqlite/query_builder.hpp"
#include "semantic/history_search/search_request.hpp"

namespace tarn::semantic::history_search {

// The request's filters, each " AND …" with its values bound; what is not set adds nothing.
void push_common_filters(platform::sqlite::QueryBuilder& query,
                         const NormalizedSearchRequest& request);

// " AND {column} COLLATE NOCASE LIKE ? ESCAPE '\'" with the token's pattern.
void push_column_like_filter(platform::sqlite::QueryBuilder& query, std::string_view column,
                             const SearchToken& token);

// Leaves out the conversations that the Davir refresh job produced.
void push_pulse_exclusion(platform::sqlite::QueryBuilder& query);

} // namespace tarn::semantic::history_search
