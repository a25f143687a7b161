/*
 * Gives each sync command a function that needs only the application's folders and its own
 * arguments. with_sync_connection opens a connection, runs the queue, snapshot or apply function
 * on it and lets it close on return, so no connection is shared between calls. Code that already
 * holds a connection can call apply_manifest directly.
 */
#include "sync/operations.hpp"

#include "platform/try.hpp"
#include "sync/apply/manifest.hpp"
#include "sync/connection.hpp"
#include "sync/queue/clear.hpp"
#include "sync/queue/cursor.hpp"
#include "sync/queue/objects.hpp"
#include "sync/queue/reader.hpp"
#include "sync/queue/status.hpp"
#include "sync/snapshot.hpp"
#include "sync/sql/schema.hpp"

namespace tarn::sync {

namespace {

using platform::shell::AppPaths;
using platform::sqlite::Connection;

// Opens the sync connection and runs `work` on it.
template <class Work>
auto with_sync_connection(const AppPaths& paths, Work work)
    -> std::invoke_result_t<Work, Connection&> {
    // A failed open returns here without running work. The connection is a local and closes when
    // this function returns, so work must answer with data of its own and nothing that refers to
    // the connection.
    TARN_TRY(connection, open_sync_connection(paths));
    return work(connection);
}

} // namespace

Status sync_set_last_pulled_cursor(const AppPaths& paths, std::int64_t cursor) {
    return with_sync_connection(paths, [cursor](Connection& connection) {
        return queue::set_last_pulled_cursor(connection, cursor);
    });
}

Result<std::int64_t> sync_get_last_pulled_cursor(const AppPaths& paths) {
    // The queue function already has the shape of a work function, taking just the connection, so
    // it is passed without a lambda.
    return with_sync_connection(paths, queue::get_last_pulled_cursor);
}

Status sync_clear_all_queued_changes(const AppPaths& paths) {
    return with_sync_connection(paths, queue::clear_all_queued_changes);
}

Status sync_clear_queued_changes(const AppPaths& paths,
                                 std::span<const queue::QueuedChangeMatch> changes) {
    // Copying the span copies a view and not the entries. That is enough because the work finishes
    // before this call returns, while the caller's entries still exist.
    return with_sync_connection(paths, [changes](Connection& connection) {
        return queue::clear_queued_changes(connection, changes);
    });
}

Result<queue::QueuedChangeStatus> sync_get_queued_change_status(const AppPaths& paths) {
    return with_sync_connection(paths, queue::get_queued_change_status);
}

Result<bool> sync_has_queued_changes(const AppPaths& paths) {
    return with_sync_connection(paths, queue::has_queued_changes);
}

Result<std::vector<SyncRecordChangePayload>> sync_get_queued_changes(const AppPaths& paths,
                                                                     std::int64_t limit) {
    return with_sync_connection(paths, [limit](Connection& connection) {
        return queue::get_queued_changes(connection, limit);
    });
}

Result<std::vector<SyncRecordChangePayload>> sync_collect_snapshot(const AppPaths& paths) {
    return with_sync_connection(paths, collect_snapshot_changes);
}

Result<std::optional<std::int64_t>> sync_get_object_cursor(const AppPaths& paths,
                                                           std::string_view object_sha256) {
    return with_sync_connection(paths, [object_sha256](Connection& connection) {
        return queue::get_object_cursor(connection, object_sha256);
    });
}

Status sync_record_object(const AppPaths& paths, std::string_view object_sha256,
                          std::int64_t cursor) {
    return with_sync_connection(paths, [object_sha256, cursor](Connection& connection) {
        return queue::record_object(connection, object_sha256, cursor);
    });
}

Result<SyncApplyResult> sync_apply_manifest(const AppPaths& paths, const SyncApplyPayload& payload,
                                            std::int64_t cursor) {
    return with_sync_connection(paths, [&payload, cursor](Connection& connection) {
        return apply_manifest(connection, payload, cursor);
    });
}

Result<SyncApplyResult> apply_manifest(Connection& connection, const SyncApplyPayload& payload,
                                       std::int64_t cursor) {
    TARN_TRY(tables, sql::load_sync_table_info(connection));
    // The index is searched by table name and its entries are used as pointers to table
    // descriptions, so tables must stay alive and unchanged while table_map is in use.
    const auto table_map = sql::index_sync_tables(tables);
    return apply::apply_manifest_to_connection(connection, payload, tables, table_map, cursor);
}

} // namespace tarn::sync
