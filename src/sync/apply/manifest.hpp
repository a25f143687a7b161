#pragma once

#include <cstdint>
#include <vector>

#include "platform/result.hpp"
#include "platform/sqlite/connection.hpp"
#include "sync/sql/schema.hpp"
#include "sync/types.hpp"

namespace tarn::sync::apply {

// Applies `manifest` in one immediate transaction with foreign keys deferred and capture
// suspended, and stores `cursor` as the pull cursor in the same transaction. Either every
// effect commits or none does; on failure the first error is answered and the database is as
// before. Error of the transaction itself: "Failed to begin sync apply transaction: {}",
// "Failed to commit sync apply transaction: {}".
Result<SyncApplyResult> apply_manifest_to_connection(platform::sqlite::Connection& connection,
                                                     const SyncApplyPayload& manifest,
                                                     const std::vector<sql::SyncTableInfo>& tables,
                                                     const sql::SyncTableMap& table_map,
                                                     std::int64_t cursor);

// Deletes the rows of every synchronised table but `managed_services` (descending name order)
// and the whole sync queue and row state. Errors: "Failed to clear sync table {}: {}",
// "Failed to clear sync state: {}".
Status clear_synced_tables(platform::sqlite::Connection& connection,
                           const std::vector<sql::SyncTableInfo>& tables);

} // namespace tarn::sync::apply
