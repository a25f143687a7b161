#pragma once

#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "platform/sqlite/connection.hpp"
#include "sync/sql/schema.hpp"

namespace tarn::sync::capture::cleanup {

// Deletes the rows of `table_name` from the state table `state_table` (`sync_change_queue` or
// `sync_row_state`). Error: "Failed to remove stale sync state for {} from {}: {}".
Status delete_sync_state_for_table(platform::sqlite::Connection& connection,
                                   std::string_view state_table, std::string_view table_name);

// Drops the capture triggers whose table is not in `active_tables` and removes the queue and
// row state of every table that is no longer synchronised; the sync layer's own tables keep
// their rows.
Status remove_obsolete_sync_artifacts(platform::sqlite::Connection& connection,
                                      const std::vector<sync::sql::SyncTableInfo>& active_tables);

} // namespace tarn::sync::capture::cleanup
