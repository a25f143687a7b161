#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/result.hpp"
#include "platform/sqlite/connection.hpp"

namespace tarn::sync::queue {

// `sync_objects` holds, by digest, every stored object this device has applied or uploaded and
// the cursor it was listed at (0 for an upload not listed yet). Like the pull cursor it stays on
// this device.

// The cursor recorded for the object, or nothing when it is not recorded.
// Error: "Failed to load sync object: {}".
Result<std::optional<std::int64_t>> get_object_cursor(platform::sqlite::Connection& connection,
                                                      std::string_view object_sha256);

// Records the object at `cursor` (0 when negative). A cursor once recorded is kept: only an
// object recorded at 0 takes a new one. Error: "Failed to record sync object: {}".
Status record_object(platform::sqlite::Connection& connection, std::string_view object_sha256,
                     std::int64_t cursor);

} // namespace tarn::sync::queue
