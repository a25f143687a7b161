#include "sync/apply/row_state.hpp"

#include <fmt/format.h>

#include "platform/sqlite/values.hpp"
#include "sync/clock.hpp"
#include "sync/sql/sql_value.hpp"

namespace tarn::sync::apply {

using platform::sqlite::Connection;
using sql::bind_json_values;

Status upsert_row_state(Connection& connection, const SyncRecordChangePayload& change,
                        bool deleted) {
    sql::BoundSql query;
    query << "INSERT INTO sync_row_state (record_key, table_name, pk_json, row_version, deleted, "
             "changed_at) VALUES (";
    bind_json_values(query, {Json(change.record_key), Json(change.table),
                             Json(to_json_text(json::write(change.pk))), Json(change.row_version),
                             Json(deleted ? 1 : 0), Json(change.changed_at)});
    query << ") ON CONFLICT(record_key) DO UPDATE SET table_name = excluded.table_name, "
             "pk_json = excluded.pk_json, row_version = excluded.row_version, "
             "deleted = excluded.deleted, changed_at = excluded.changed_at";
    if (auto done = platform::sqlite::run_bound(connection, query.sql, query.values); !done) {
        return fail(fmt::format("Failed to update sync row state for {}: {}", change.record_key,
                                done.error()));
    }
    return {};
}

Result<std::string> sync_changed_at(Connection& connection) {
    return database_time(connection, "sync");
}

} // namespace tarn::sync::apply
