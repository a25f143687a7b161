#include "semantic/history_search/sql_filters.hpp"

namespace tarn::semantic::history_search {

namespace {

using platform::sqlite::QueryBuilder;

void push_list(QueryBuilder& query, std::string_view opening,
               const std::vector<std::string>& values) {
    if (!values.empty()) {
        query.text(opening).values(values).text(")");
    }
}

void push_value(QueryBuilder& query, std::string_view condition,
                const std::optional<std::string>& value) {
    if (value) {
        query.text(condition).value(*value);
    }
}

} // namespace

void push_common_filters(QueryBuilder& query, const NormalizedSearchRequest& request) {
    push_list(query, " AND docs.conversation_id IN (", request.conversation_ids);
    push_list(query, " AND docs.role IN (", request.roles);
    push_list(query, " AND docs.source_kind IN (", request.source_kinds);
    push_value(query, " AND docs.message_created_at >= ", request.created_after);
    push_value(query, " AND docs.message_created_at <= ", request.created_before);
    push_value(query, " AND conversations.updated_at >= ", request.updated_after);
    push_value(query, " AND conversations.updated_at <= ", request.updated_before);
    if (request.pinned_only) {
        query.text(" AND conversations.pinned_at IS NOT NULL");
    }
    push_value(query, " AND conversations.workspace_path = ", request.workspace_path);
    push_value(query, " AND conversations.folder_id = ", request.folder_id);
    push_value(query, " AND conversations.bot_id = ", request.bot_id);
    push_list(query, " AND sessions.kind IN (", request.session_kinds);
}

void push_column_like_filter(QueryBuilder& query, std::string_view column,
                             const SearchToken& token) {
    query.text(" AND ")
        .text(column)
        .text(" COLLATE NOCASE LIKE ")
        .value(token.like_pattern)
        .text(" ESCAPE '\\'");
}

// The excluded ids are read once, not once per candidate row: as a correlated EXISTS the clause
// scanned every dispatch for each row, so a few thousand task runs made a search take seconds.
// Ids that are NULL are left out of the list, or NOT IN would exclude every conversation.
void push_pulse_exclusion(QueryBuilder& query) {
    query.text(" AND conversations.id NOT IN (SELECT"
               " json_extract(pulse_dispatches.result_json, '$.conversation_id')"
               " FROM scheduled_job_dispatches AS pulse_dispatches"
               " WHERE pulse_dispatches.resource_kind = 'pulse'"
               " AND pulse_dispatches.resource_id = 'refresh'"
               " AND pulse_dispatches.result_json IS NOT NULL"
               " AND json_valid(pulse_dispatches.result_json)"
               " AND json_extract(pulse_dispatches.result_json, '$.conversation_id')"
               " IS NOT NULL)");
}

} // namespace tarn::semantic::history_search
