#pragma once

#include <vector>

#include "platform/result.hpp"
#include "platform/sqlite/connection.hpp"
#include "sync/types.hpp"

namespace tarn::sync {

// Every row of every synchronised table as an upsert record (version 1, one time for all),
// tables by name and rows by key, read inside one read transaction. Writes nothing; a failure
// answers only the error.
Result<std::vector<SyncRecordChangePayload>>
collect_snapshot_changes(platform::sqlite::Connection& connection);

} // namespace tarn::sync
