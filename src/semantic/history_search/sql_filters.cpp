/*
 * Builds the SQL pieces that history searches share and finds the chats they leave out. The push
 * functions append to a `QueryBuilder`, with column names and operators as text and the request's
 * values bound. Their conditions begin with AND, so a WHERE clause must already be open, and the
 * tables must go by the names used here. The chats to leave out come from two queries, whose
 * result `PulseConversationsMemo` keeps until the database version changes.
 */
#include "semantic/history_search/sql_filters.hpp"

#include "platform/sqlite/values.hpp"
#include "platform/try.hpp"
#include "semantic/history_search/search_rows.hpp"

namespace tarn::semantic::history_search {

namespace {

using platform::sqlite::QueryBuilder;

// An empty list means no restriction; written out as `IN ()` it would match no row at all.
void push_list(QueryBuilder& query, std::string_view opening,
               const std::vector<std::string>& values) {
    if (!values.empty()) {
        query.text(opening).values(values).text(")");
    }
}

// Only an unset value is skipped: an empty string that is set still becomes a condition.
void push_value(QueryBuilder& query, std::string_view condition,
                const std::optional<std::string>& value) {
    if (value) {
        query.text(condition).value(*value);
    }
}

} // namespace

// Both ends of a date range are inclusive. A NULL column fails its comparison, so a filter on
// session kinds also drops chats that have no session.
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

// The column goes in as plain SQL, so it must come from the code and not from the request. Pushing
// several tokens keeps only rows that match each of them.
void push_column_like_filter(QueryBuilder& query, std::string_view column,
                             const SearchToken& token) {
    query.text(" AND ")
        .text(column)
        .text(" COLLATE NOCASE LIKE ")
        .value(token.like_pattern)
        .text(" ESCAPE '\\'");
}

// Read once for the statements that leave them out, as a correlated EXISTS scanned every dispatch
// for each candidate row (a few thousand task runs made a search take seconds), and a list
// subquery parses every dispatch's JSON again in each statement.
Result<PulseConversations> read_pulse_conversations(platform::sqlite::Connection& connection) {
    PulseConversations found;
    // An aggregate without GROUP BY gives one row even when nothing matches: "[]" and 0. The
    // `json_valid` condition matters, as `json_extract` raises an error on malformed JSON.
    TARN_CHECK(platform::sqlite::for_each_row(
        connection,
        "SELECT json_group_array(id), count(*) FROM conversations WHERE id IN (SELECT"
        " json_extract(result_json, '$.conversation_id') FROM scheduled_job_dispatches"
        " WHERE resource_kind = 'pulse' AND resource_id = 'refresh' AND json_valid(result_json))",
        {}, "Failed to read the Davir refresh chats",
        [&found](const platform::sqlite::RowReader& row) -> Status {
            TARN_TRY(ids, row.text_at(0));
            TARN_TRY(count, row.integer_at(1));
            found.ids_json = std::move(ids);
            found.count = count;
            return {};
        }));
    // With no such chats the default empty set stays in place and the second query is spared.
    if (found.count == 0) {
        return found;
    }
    auto doc_ids = std::make_shared<std::unordered_set<std::int64_t>>();
    // The ids travel as one bound JSON text, so their number does not run into SQLite's limit on
    // parameters.
    TARN_CHECK(platform::sqlite::for_each_row(
        connection,
        "SELECT id FROM chat_search_docs WHERE conversation_id IN (SELECT value FROM json_each(?))",
        std::vector<Json>{found.ids_json}, "Failed to read the Davir refresh chats",
        [&doc_ids](const platform::sqlite::RowReader& row) -> Status {
            TARN_TRY(id, row.integer_at(0));
            doc_ids->insert(id);
            return {};
        }));
    found.doc_ids = std::move(doc_ids);
    return found;
}

// Both numbers are needed: `data_version` does not move for this connection's own commits, and the
// change count does not see those of others. They can be compared only with values from the same
// connection.
Result<DatabaseVersion> read_database_version(platform::sqlite::Connection& connection) {
    DatabaseVersion now;
    TARN_CHECK(platform::sqlite::for_each_row(
        connection, "PRAGMA data_version", {}, "Failed to read the database version",
        [&now](const platform::sqlite::RowReader& row) -> Status {
            TARN_TRY(version, row.integer_at(0));
            now.others = version;
            return {};
        }));
    now.own = sqlite3_total_changes64(connection.raw());
    return now;
}

Result<PulseConversations> PulseConversationsMemo::read(platform::sqlite::Connection& connection) {
    TARN_TRY(now, read_database_version(connection));
    return read(connection, now);
}

Result<PulseConversations> PulseConversationsMemo::read(platform::sqlite::Connection& connection,
                                                        const DatabaseVersion& now) {
    // Before the first read `read_at_` is empty and equals no version. The version is taken before
    // the chats are read, so a commit in between leaves an older version here and causes another
    // read next time. A failed read changes neither field.
    if (read_at_ != now) {
        TARN_TRY(conversations, read_pulse_conversations(connection));
        conversations_ = std::move(conversations);
        read_at_ = now;
    }
    return conversations_;
}

// The LEFT JOIN keeps chats without a session; their `session_kind` is NULL. The id stands first
// because `read_chat_columns` expects it at position 0.
void push_chat_select(QueryBuilder& query) {
    query.text("SELECT conversations.id AS conversation_id, ")
        .text(kChatColumns)
        .text(" FROM conversations LEFT JOIN sessions ON sessions.id = conversations.session_id");
}

// NOT IN yields no match at all once its list holds a NULL; this list cannot, as its ids were
// picked by `id IN (…)`.
void push_pulse_exclusion(QueryBuilder& query, std::string_view column,
                          const PulseConversations& excluded) {
    if (excluded.count > 0) {
        query.text(" AND ")
            .text(column)
            .text(" NOT IN (SELECT value FROM json_each(")
            .value(excluded.ids_json)
            .text("))");
    }
}

} // namespace tarn::semantic::history_search
