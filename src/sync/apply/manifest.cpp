#include "sync/apply/manifest.hpp"

#include <ranges>

#include <fmt/format.h>

#include "platform/try.hpp"
#include "sync/apply/upsert.hpp"
#include "sync/queue/clear.hpp"
#include "sync/queue/conflicts.hpp"
#include "sync/queue/cursor.hpp"
#include "sync/sql/sql_text.hpp"

namespace tarn::sync::apply {

namespace {

using platform::sqlite::Connection;
using queue::QueuedConflictState;
constexpr std::string_view kSuspendCapture =
    "INSERT INTO sync_meta (key, value) VALUES ('capture_suspended', '1') "
    "ON CONFLICT(key) DO UPDATE SET value = excluded.value";
constexpr std::string_view kResumeCapture =
    "INSERT INTO sync_meta (key, value) VALUES ('capture_suspended', '0') "
    "ON CONFLICT(key) DO UPDATE SET value = excluded.value";

Status execute_or(Connection& connection, std::string_view sql, std::string_view message) {
    if (auto done = connection.execute_script(sql); !done) {
        return fail(fmt::format("{}: {}", message, done.error()));
    }
    return {};
}

// A delta change loses against a pending local change that was made on a newer remote state,
// or on the same one with a version at least as new.
bool remote_change_loses(const SyncApplyPayload& manifest, const SyncRecordChangePayload& change,
                         const QueuedConflictState& pending) {
    if (manifest.kind != SyncManifestKind::Delta) {
        return false;
    }
    if (!manifest.base_cursor) {
        return true;
    }
    if (pending.base_cursor != *manifest.base_cursor) {
        return pending.base_cursor > *manifest.base_cursor;
    }
    return pending.row_version >= change.row_version;
}

Result<SyncApplyResult> apply_body(Connection& connection, const SyncApplyPayload& manifest,
                                   const std::vector<sql::SyncTableInfo>& tables,
                                   const sql::SyncTableMap& table_map, std::int64_t cursor) {
    TARN_CHECK(execute_or(connection, "PRAGMA defer_foreign_keys = ON",
                          "Failed to defer sync foreign keys"));
    TARN_CHECK(execute_or(connection, kSuspendCapture, "Failed to suspend sync capture"));
    TARN_TRY(pending_changes, queue::load_queued_conflict_states(connection));
    if (manifest.kind == SyncManifestKind::Snapshot) {
        TARN_CHECK(clear_synced_tables(connection, tables));
    }

    SyncApplyResult result;
    for (const auto& change : manifest.changes) {
        auto table = table_map.find(change.table);
        if (table == table_map.end()) {
            ++result.skipped;
            continue;
        }
        const auto found = pending_changes.find(change.record_key);
        const QueuedConflictState* pending =
            found == pending_changes.end() ? nullptr : &found->second;
        if (pending != nullptr && remote_change_loses(manifest, change, *pending)) {
            ++result.skipped;
            continue;
        }
        Status applied;
        if (change.op == SyncChangeOperation::Delete) {
            applied = apply_delete(connection, *table->second, change);
        } else if (!change.row) {
            ++result.skipped;
            continue;
        } else {
            applied = apply_upsert(connection, *table->second, change, cursor);
        }
        TARN_CHECK(applied);
        if (pending != nullptr) {
            if (auto cleared = queue::delete_queued_change(
                    connection, change.record_key, pending->row_version, pending->changed_at);
                !cleared) {
                return fail(fmt::format("Failed to clear queued sync row {}: {}", change.record_key,
                                        cleared.error()));
            }
        }
        ++result.applied;
    }

    TARN_CHECK(queue::set_last_pulled_cursor(connection, cursor));
    TARN_CHECK(execute_or(connection, kResumeCapture, "Failed to resume sync capture"));
    return result;
}

} // namespace

Status clear_synced_tables(Connection& connection, const std::vector<sql::SyncTableInfo>& tables) {
    for (const auto& table : tables | std::views::reverse) {
        if (table.table_name == "managed_services") {
            continue;
        }
        auto sql = fmt::format("DELETE FROM {}", sql::quote_identifier(table.table_name));
        if (auto done = connection.execute_script(sql); !done) {
            return fail(
                fmt::format("Failed to clear sync table {}: {}", table.table_name, done.error()));
        }
    }
    TARN_CHECK(
        execute_or(connection, "DELETE FROM sync_change_queue", "Failed to clear sync state"));
    return execute_or(connection, "DELETE FROM sync_row_state", "Failed to clear sync state");
}

Result<SyncApplyResult> apply_manifest_to_connection(Connection& connection,
                                                     const SyncApplyPayload& manifest,
                                                     const std::vector<sql::SyncTableInfo>& tables,
                                                     const sql::SyncTableMap& table_map,
                                                     std::int64_t cursor) {
    TARN_CHECK(execute_or(connection, "BEGIN IMMEDIATE", "Failed to begin sync apply transaction"));
    auto result = apply_body(connection, manifest, tables, table_map, cursor);
    if (!result) {
        (void)connection.execute_script(kResumeCapture);
        (void)connection.execute_script("ROLLBACK");
        return result;
    }
    if (auto committed = connection.execute_script("COMMIT"); !committed) {
        // A refused COMMIT leaves the transaction open; end it here rather than rely on the
        // connection being closed.
        (void)connection.execute_script("ROLLBACK");
        return fail(fmt::format("Failed to commit sync apply transaction: {}", committed.error()));
    }
    return result;
}

} // namespace tarn::sync::apply
