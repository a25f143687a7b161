#pragma once

#include "platform/result.hpp"
#include "platform/sqlite/connection.hpp"
#include "sync/types.hpp"

namespace tarn::sync::apply {

// Writes the record's `sync_row_state` row with the change's version and time, so the next local
// edit continues from the remote version. Error: "Failed to update sync row state for {}: {}".
Status upsert_row_state(platform::sqlite::Connection& connection,
                        const SyncRecordChangePayload& change, bool deleted);

// The database's current time in the form the capture triggers write. Errors: "Failed to compute
// sync timestamp: {}", "Failed to decode sync timestamp: {}".
Result<std::string> sync_changed_at(platform::sqlite::Connection& connection);

} // namespace tarn::sync::apply
