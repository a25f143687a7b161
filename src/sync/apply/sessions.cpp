#include "sync/apply/sessions.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "platform/sqlite/row_reader.hpp"
#include "platform/sqlite/values.hpp"
#include "platform/try.hpp"
#include "sync/apply/row_state.hpp"
#include "sync/apply/session_order.hpp"
#include "sync/sql/sql_text.hpp"
#include "sync/sql/sql_value.hpp"

namespace tarn::sync::apply {

namespace {

using platform::sqlite::Connection;
using sql::bind_json_value;
using sql::bind_json_values;
using sql::BoundSql;
struct LocalSession {
    std::string id;
    SessionOrderKey order;
};

std::optional<std::string> optional_text(const platform::sqlite::Statement& statement, int index) {
    return platform::sqlite::RowReader(statement).optional_text_at(index).value_or(std::nullopt);
}

Result<std::optional<LocalSession>> find_other_active_session(Connection& connection,
                                                              const std::string& bot_id,
                                                              const std::string& scope_key,
                                                              const std::string& id) {
    BoundSql query;
    query << "SELECT id, created_at, updated_at, last_used_at FROM sessions WHERE bot_id = ";
    bind_json_value(query, Json(bot_id));
    query << " AND scope_key = ";
    bind_json_value(query, Json(scope_key));
    query << " AND status = 'active' AND id != ";
    bind_json_value(query, Json(id));
    query << " LIMIT 1";
    auto statement = platform::sqlite::prepare_bound(connection, query.sql, query.values);
    if (!statement) {
        return fail(fmt::format("Failed to inspect session scope conflict: {}", statement.error()));
    }
    auto row = statement->step();
    if (!row) {
        return fail(fmt::format("Failed to inspect session scope conflict: {}", row.error()));
    }
    if (!*row) {
        return std::optional<LocalSession>();
    }
    auto local_id = platform::sqlite::RowReader(*statement).text_at(0);
    if (!local_id) {
        return fail(fmt::format("Failed to decode conflicting session id: {}", local_id.error()));
    }
    auto order = session_order_key(optional_text(*statement, 3), optional_text(*statement, 2),
                                   optional_text(*statement, 1), *local_id);
    return std::optional<LocalSession>(LocalSession{std::move(*local_id), std::move(order)});
}

Status archive_local_session(Connection& connection, const std::string& id,
                             const std::string& now) {
    BoundSql query;
    query << "UPDATE sessions SET status = 'archived', archived_at = COALESCE(archived_at, ";
    bind_json_value(query, Json(now));
    query << "), updated_at = ?1 WHERE id = ";
    bind_json_value(query, Json(id));
    query << " AND status = 'active'";
    if (auto done = platform::sqlite::run_bound(connection, query.sql, query.values); !done) {
        return fail(fmt::format("Failed to archive conflicting local session: {}", done.error()));
    }
    return {};
}

} // namespace

Result<std::vector<SessionArchiveQueue>>
resolve_session_active_scope_conflict(Connection& connection, SyncRow& row) {
    if (sync_row_text(row, "status").value_or("active") != "active") {
        return std::vector<SessionArchiveQueue>();
    }
    auto id = sync_row_text(row, "id");
    auto bot_id = sync_row_text(row, "bot_id");
    auto scope_key = sync_row_text(row, "scope_key");
    if (!id || !bot_id || !scope_key) {
        return std::vector<SessionArchiveQueue>();
    }
    TARN_TRY(local, find_other_active_session(connection, *bot_id, *scope_key, *id));
    if (!local) {
        return std::vector<SessionArchiveQueue>();
    }
    const auto incoming_order =
        session_order_key(sync_row_text(row, "last_used_at"), sync_row_text(row, "updated_at"),
                          sync_row_text(row, "created_at"), *id);
    TARN_TRY(now, sync_changed_at(connection));
    if (incoming_order > local->order) {
        TARN_CHECK(archive_local_session(connection, local->id, now));
        return std::vector<SessionArchiveQueue>{{local->id, now}};
    }
    row["status"] = "archived";
    if (!sync_row_text(row, "archived_at")) {
        row["archived_at"] = now;
    }
    return std::vector<SessionArchiveQueue>{{*id, now}};
}

Status queue_session_archive_change(Connection& connection, const sql::SyncTableInfo& sessions,
                                    const SessionArchiveQueue& entry, std::int64_t cursor) {
    BoundSql select;
    select << "SELECT " << sql::build_json_object_expression(sessions.pk_columns) << " AS pk_json, "
           << sql::build_json_object_expression(sessions.columns) << " AS row_json FROM "
           << sql::quote_identifier(sessions.table_name) << " WHERE id = ";
    bind_json_value(select, Json(entry.id));
    select << " LIMIT 1";
    auto statement = platform::sqlite::prepare_bound(connection, select.sql, select.values);
    if (!statement) {
        return fail(fmt::format("Failed to load archived session {} for sync queue: {}", entry.id,
                                statement.error()));
    }
    auto found = statement->step();
    if (!found) {
        return fail(fmt::format("Failed to load archived session {} for sync queue: {}", entry.id,
                                found.error()));
    }
    if (!*found) {
        return {};
    }
    auto pk_json = platform::sqlite::RowReader(*statement).text_at(0);
    if (!pk_json) {
        return fail(fmt::format("Failed to encode archived session {} primary key: {}", entry.id,
                                pk_json.error()));
    }
    auto row_json = platform::sqlite::RowReader(*statement).text_at(1);
    if (!row_json) {
        return fail(fmt::format("Failed to encode archived session {} row: {}", entry.id,
                                row_json.error()));
    }
    const std::string record_key = fmt::format("{}|{}", sessions.table_name, *pk_json);

    BoundSql state;
    state << "INSERT INTO sync_row_state (record_key, table_name, pk_json, row_version, deleted, "
             "changed_at) VALUES (";
    bind_json_values(state, {Json(record_key), Json(sessions.table_name), Json(*pk_json)});
    state << ", 1, 0, ";
    bind_json_value(state, Json(entry.archived_at));
    state << ") ON CONFLICT(record_key) DO UPDATE SET pk_json = excluded.pk_json, "
             "row_version = sync_row_state.row_version + 1, deleted = 0, "
             "changed_at = excluded.changed_at";
    if (auto done = platform::sqlite::run_bound(connection, state.sql, state.values); !done) {
        return fail(fmt::format("Failed to record archived session {} sync state: {}", entry.id,
                                done.error()));
    }

    BoundSql queued;
    queued << "INSERT INTO sync_change_queue (record_key, table_name, pk_json, op, row_version, "
              "changed_at, base_cursor, row_json) VALUES (";
    bind_json_values(queued, {Json(record_key), Json(sessions.table_name), Json(*pk_json)});
    queued << ", 'upsert', COALESCE((SELECT row_version FROM sync_row_state WHERE record_key = "
              "?1), 1), ";
    bind_json_values(queued, {Json(entry.archived_at), Json(std::max<std::int64_t>(cursor, 0)),
                              Json(*row_json)});
    queued << ") ON CONFLICT(record_key) DO UPDATE SET pk_json = excluded.pk_json, "
              "op = excluded.op, row_version = excluded.row_version, "
              "changed_at = excluded.changed_at, base_cursor = excluded.base_cursor, "
              "row_json = excluded.row_json";
    if (auto done = platform::sqlite::run_bound(connection, queued.sql, queued.values); !done) {
        return fail(fmt::format("Failed to queue archived session {} for sync: {}", entry.id,
                                done.error()));
    }
    return {};
}

} // namespace tarn::sync::apply
