#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "platform/shell/paths.hpp"
#include "platform/sqlite/connection.hpp"
#include "sync/queue/records.hpp"
#include "sync/types.hpp"

namespace tarn::sync {

// The work of the sync commands. Each opens its own connection to the application database
// with open_sync_connection, whose error it answers unchanged, and closes it at the end.
Status sync_set_last_pulled_cursor(const platform::shell::AppPaths& paths, std::int64_t cursor);
Result<std::int64_t> sync_get_last_pulled_cursor(const platform::shell::AppPaths& paths);
Status sync_clear_all_queued_changes(const platform::shell::AppPaths& paths);
Status sync_clear_queued_changes(const platform::shell::AppPaths& paths,
                                 std::span<const queue::QueuedChangeMatch> changes);
Result<queue::QueuedChangeStatus>
sync_get_queued_change_status(const platform::shell::AppPaths& paths);
Result<bool> sync_has_queued_changes(const platform::shell::AppPaths& paths);
Result<std::vector<SyncRecordChangePayload>>
sync_get_queued_changes(const platform::shell::AppPaths& paths, std::int64_t limit);
Result<std::vector<SyncRecordChangePayload>>
sync_collect_snapshot(const platform::shell::AppPaths& paths);
Result<std::optional<std::int64_t>> sync_get_object_cursor(const platform::shell::AppPaths& paths,
                                                           std::string_view object_sha256);
Status sync_record_object(const platform::shell::AppPaths& paths, std::string_view object_sha256,
                          std::int64_t cursor);
Result<SyncApplyResult> sync_apply_manifest(const platform::shell::AppPaths& paths,
                                            const SyncApplyPayload& payload, std::int64_t cursor);

// The manifest apply on an open connection: reads the synchronised tables, then applies.
Result<SyncApplyResult> apply_manifest(platform::sqlite::Connection& connection,
                                       const SyncApplyPayload& payload, std::int64_t cursor);

} // namespace tarn::sync
