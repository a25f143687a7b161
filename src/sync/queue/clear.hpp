#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/result.hpp"
#include "platform/sqlite/connection.hpp"
#include "sync/queue/records.hpp"

namespace tarn::sync::queue {

// Empties `sync_change_queue`. Error: "Failed to clear queued sync changes: {}".
Status clear_all_queued_changes(platform::sqlite::Connection& connection);

// Removes, in one statement, every entry whose key, version (0 when negative) and time all
// equal one of `matches`; an empty list runs nothing. Error: "Failed to clear queued sync
// changes: {}", with nothing removed.
Status clear_queued_changes(platform::sqlite::Connection& connection,
                            std::span<const QueuedChangeMatch> matches);

// Removes one entry under the same three-way match; the caller words the error.
Status delete_queued_change(platform::sqlite::Connection& connection, std::string_view record_key,
                            std::int64_t row_version, std::string_view changed_at);

} // namespace tarn::sync::queue
