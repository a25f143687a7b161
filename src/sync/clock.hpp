#pragma once

#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "platform/sqlite/connection.hpp"

namespace tarn::sync {

// The database's current UTC time in the form the capture triggers write
// (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')). Errors: "Failed to compute {purpose} timestamp: {}",
// "Failed to decode {purpose} timestamp: {}".
Result<std::string> database_time(platform::sqlite::Connection& connection,
                                  std::string_view purpose);

} // namespace tarn::sync
