#pragma once

#include <cstdint>
#include <vector>

#include "platform/result.hpp"
#include "platform/sqlite/connection.hpp"
#include "sync/types.hpp"

namespace tarn::sync::queue {

// Up to `limit` queued changes (none when negative), oldest first, as change records with
// sanitised rows. Entries of tables that are no longer synchronised, and upserts without stored
// row whose row is gone, are left out and stay queued. Any malformed entry fails the whole read.
Result<std::vector<SyncRecordChangePayload>>
get_queued_changes(platform::sqlite::Connection& connection, std::int64_t limit);

} // namespace tarn::sync::queue
