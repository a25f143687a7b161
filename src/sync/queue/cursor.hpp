#pragma once

#include <cstdint>
#include <string_view>

#include "platform/result.hpp"
#include "platform/sqlite/connection.hpp"

namespace tarn::sync::queue {

// Stores the pull cursor (0 when negative) as decimal text in `sync_meta`, inside whatever
// transaction the caller holds. Error: "Failed to update sync cursor: {}".
Status set_last_pulled_cursor(platform::sqlite::Connection& connection, std::int64_t cursor);

// The stored pull cursor; 0 when missing, unreadable, unparsable or negative.
// Error: "Failed to load sync cursor: {}".
Result<std::int64_t> get_last_pulled_cursor(platform::sqlite::Connection& connection);

// A stored cursor text as a number: an optional sign and at least one digit, nothing else,
// within the 64-bit range; 0 otherwise and for negative values.
std::int64_t parse_cursor_text(std::string_view text);

} // namespace tarn::sync::queue
