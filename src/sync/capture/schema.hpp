#pragma once

#include <string_view>

#include "platform/result.hpp"
#include "platform/sqlite/connection.hpp"

namespace tarn::sync::capture::schema {

// Runs one statement without parameters after trimming white space from both ends.
// Error: "Failed to execute sync infrastructure statement: {}".
Status execute(platform::sqlite::Connection& connection, std::string_view sql);

// Creates `sync_meta`, `sync_row_state`, `sync_change_queue` with its index, `sync_objects` and
// the two initial settings, leaving whatever already exists as it is.
Status ensure_sync_tables(platform::sqlite::Connection& connection);

// Adds `base_cursor` and `row_json` to a queue table of an older layout.
// Error: "Failed to inspect sync queue columns: {}".
Status ensure_sync_queue_columns(platform::sqlite::Connection& connection);

} // namespace tarn::sync::capture::schema
