#pragma once

#include "platform/result.hpp"
#include "platform/sqlite/connection.hpp"
#include "sync/queue/records.hpp"

namespace tarn::sync::queue {

// Count and time range of the queue. Error: "Failed to inspect queued sync status: {}".
Result<QueuedChangeStatus> get_queued_change_status(platform::sqlite::Connection& connection);

// Whether anything is queued. Error: "Failed to inspect queued sync changes: {}".
Result<bool> has_queued_changes(platform::sqlite::Connection& connection);

} // namespace tarn::sync::queue
