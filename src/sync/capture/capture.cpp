#include "sync/capture/capture.hpp"

#include "sync/sql/schema.hpp"
#include "sync/capture/cleanup.hpp"
#include "sync/capture/schema.hpp"
#include "sync/capture/triggers.hpp"

namespace tarn::sync_infrastructure {

using platform::sqlite::Connection;

Status ensure_sync_infrastructure_inner(Connection& connection) {
    if (auto done = schema::ensure_sync_tables(connection); !done) {
        return done;
    }
    if (auto done = schema::ensure_sync_queue_columns(connection); !done) {
        return done;
    }
    auto tables = sync_apply::schema::load_sync_table_info(connection);
    if (!tables) {
        return fail(std::move(tables.error()));
    }
    if (auto done = cleanup::remove_obsolete_sync_artifacts(connection, *tables); !done) {
        return done;
    }
    return triggers::recreate_triggers(connection, *tables);
}

Status rebuild_sync_capture(Connection& connection) {
    if (auto begun = schema::execute(connection, "BEGIN IMMEDIATE"); !begun) {
        return begun;
    }
    if (auto installed = ensure_sync_infrastructure_inner(connection); !installed) {
        (void)schema::execute(connection, "ROLLBACK");
        return installed;
    }
    if (auto committed = schema::execute(connection, "COMMIT"); !committed) {
        (void)schema::execute(connection, "ROLLBACK");
        return committed;
    }
    return {};
}

} // namespace tarn::sync_infrastructure
