#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/sqlite/connection.hpp"
#include "platform/result.hpp"

#include "platform/sqlite/query_builder.hpp"
#include "semantic/history_search/search_request.hpp"

namespace tarn::semantic::history_search {

// The request's filters, each " AND …" with its values bound; what is not set adds nothing.
void push_common_filters(platform::sqlite::QueryBuilder& query,
                         const NormalizedSearchRequest& request);

// " AND {column} COLLATE NOCASE LIKE ? ESCAPE '\'" with the token's pattern.
void push_column_like_filter(platform::sqlite::QueryBuilder& query, std::string_view column,
                             const SearchToken& token);

// The conversations that the Davir refresh job produced, which searches leave out: a JSON array
// of ids.
struct PulseConversations {
    std::string ids_json = "[]";
    std::int64_t count = 0;
};
Result<PulseConversations> read_pulse_conversations(platform::sqlite::Connection& connection);

// " AND {column} NOT IN (…)" of those conversations; nothing when there are none.
void push_pulse_exclusion(platform::sqlite::QueryBuilder& query, std::string_view column,
                          const PulseConversations& excluded);

} // namespace tarn::semantic::history_search
