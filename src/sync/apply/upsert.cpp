#include "sync/apply/upsert.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/sqlite/values.hpp"
#include "platform/try.hpp"
#include "sync/apply/row_state.hpp"
#include "sync/apply/sessions.hpp"
#include "sync/sanitize.hpp"
#include "sync/sql/sql_text.hpp"
#include "sync/sql/sql_value.hpp"

namespace tarn::sync::apply {

namespace {

using platform::sqlite::Connection;
using sql::BoundSql;
using sql::quote_identifier;
bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::ranges::find(names, name) != names.end();
}

sql::BoundSql build_upsert(const sql::SyncTableInfo& table, const std::vector<std::string>& columns,
                           const SyncRow& row) {
    BoundSql query;
    query << "INSERT INTO " << quote_identifier(table.table_name) << " ("
          << sql::join_quoted_identifiers(columns, ", ") << ") VALUES (";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) {
            query << ", ";
        }
        sql::bind_json_value(query, &row.at(columns[i]));
    }
    query << ") ON CONFLICT(" << sql::join_quoted_identifiers(table.pk_columns, ", ") << ") ";
    std::vector<std::string> updates;
    for (const auto& column : columns) {
        if (contains(table.non_pk_columns, column)) {
            updates.push_back(fmt::format("{0} = excluded.{0}", quote_identifier(column)));
        }
    }
    if (updates.empty()) {
        query << "DO NOTHING";
        return query;
    }
    query << "DO UPDATE SET ";
    for (std::size_t i = 0; i < updates.size(); ++i) {
        query << (i > 0 ? ", " : "") << updates[i];
    }
    return query;
}

} // namespace

Status apply_upsert(Connection& connection, const sql::SyncTableInfo& table,
                    const SyncRecordChangePayload& change, std::int64_t cursor) {
    SyncRow row = sanitize_sync_row(table.table_name, change.row.value_or(SyncRow{}));
    std::vector<SessionArchiveQueue> archived;
    if (table.table_name == "sessions") {
        TARN_TRY(resolved, resolve_session_active_scope_conflict(connection, row));
        archived = std::move(resolved);
    }

    std::vector<std::string> columns;
    for (const auto& column : table.columns) {
        if (row.contains(column)) {
            columns.push_back(column);
        }
    }
    for (const auto& key : table.pk_columns) {
        if (!contains(columns, key)) {
            return fail(fmt::format("Remote sync payload for '{}' is missing primary key '{}'.",
                                    table.table_name, key));
        }
    }
    const BoundSql upsert = build_upsert(table, columns, row);
    if (auto done = platform::sqlite::run_bound(connection, upsert.sql, upsert.values); !done) {
        return fail(
            fmt::format("Failed to upsert remote row into {}: {}", table.table_name, done.error()));
    }
    TARN_CHECK(upsert_row_state(connection, change, false));
    for (const auto& entry : archived) {
        TARN_CHECK(queue_session_archive_change(connection, table, entry, cursor));
    }
    return {};
}

Status apply_delete(Connection& connection, const sql::SyncTableInfo& table,
                    const SyncRecordChangePayload& change) {
    BoundSql query;
    query << "DELETE FROM " << quote_identifier(table.table_name) << " WHERE ";
    sql::append_pk_condition(query, table.pk_columns, change.pk);
    if (auto done = platform::sqlite::run_bound(connection, query.sql, query.values); !done) {
        return fail(
            fmt::format("Failed to delete remote row from {}: {}", table.table_name, done.error()));
    }
    return upsert_row_state(connection, change, true);
}

} // namespace tarn::sync::apply
