#pragma once

#include <span>

#include "platform/json/json.hpp"
#include "platform/result.hpp"
#include "platform/sqlite/statement.hpp"

namespace tarn::database::sessions {

// Binds `values` to parameters 1, 2, 3, … in order: null as NULL, booleans as 1 and 0, integers
// in the signed 64-bit range as integers, larger non-negative integers as their decimal TEXT,
// other numbers as REAL, strings as TEXT, arrays and objects as compact JSON TEXT with object
// keys in ascending byte order. When every parameter is numbered ("$2", ":2", "@2"), each
// takes the value of its number, whatever order the markers appear in. Fails only when there are
// more values than the statement has parameters.
Status bind_values(platform::sqlite::Statement& statement, std::span<const Json> values);

} // namespace tarn::database::sessions
