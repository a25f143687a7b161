/*
 * Runs the steps that install change capture, either in the caller's transaction or in one opened
 * here. The tables must exist before their columns are checked, and clean-up and trigger creation
 * work from the same table list.
 */
#include "sync/capture/capture.hpp"

#include "platform/try.hpp"
#include "sync/capture/cleanup.hpp"
#include "sync/capture/schema.hpp"
#include "sync/capture/triggers.hpp"
#include "sync/sql/schema.hpp"

namespace tarn::sync::capture {

using platform::sqlite::Connection;

Status ensure_sync_infrastructure_inner(Connection& connection) {
    TARN_CHECK(schema::ensure_sync_tables(connection));
    TARN_CHECK(schema::ensure_sync_queue_columns(connection));
    TARN_TRY(tables, sync::sql::load_sync_table_info(connection));
    TARN_CHECK(cleanup::remove_obsolete_sync_artifacts(connection, tables));
    return triggers::recreate_triggers(connection, tables);
}

Status rebuild_sync_capture(Connection& connection) {
    TARN_CHECK(schema::execute(connection, "BEGIN IMMEDIATE"));
    if (auto installed = ensure_sync_infrastructure_inner(connection); !installed) {
        (void)schema::execute(connection, "ROLLBACK");
        return installed;
    }
    // A failed COMMIT can leave the transaction open, hence the ROLLBACK. Its own result is
    // dropped so that the commit error is the one returned.
    if (auto committed = schema::execute(connection, "COMMIT"); !committed) {
        (void)schema::execute(connection, "ROLLBACK");
        return committed;
    }
    return {};
}

} // namespace tarn::sync::capture
