#pragma once

#include <string>
#include <unordered_map>

#include "platform/result.hpp"
#include "platform/sqlite/connection.hpp"
#include "sync/queue/records.hpp"

namespace tarn::sync::queue {

using QueuedConflictMap = std::unordered_map<std::string, QueuedConflictState>;

// Every pending local change by record key. Errors: "Failed to inspect queued sync changes: {}",
// "Missing queued record key: {}", "Missing queued changed_at for {}: {}".
Result<QueuedConflictMap> load_queued_conflict_states(platform::sqlite::Connection& connection);

} // namespace tarn::sync::queue
