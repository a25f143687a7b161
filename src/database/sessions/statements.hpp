#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/json/json.hpp"
#include "platform/result.hpp"
#include "platform/sqlite/connection.hpp"

namespace tarn::database::sessions {

struct ExecuteOutcome {
    std::uint64_t rows_affected = 0;
    std::int64_t last_insert_id = 0;
};

// The size from which select_sql hands on what it has written.
inline constexpr std::size_t kSelectPartBytes = 256 * 1024;

// Runs one query and writes its rows, in order, as the compact JSON text of an array of objects
// (RowJsonWriter), handing `write` the text in parts of about kSelectPartBytes as it goes. Values,
// when there are any, are bound to its parameters. Errors: "Failed to select SQLite rows: {}" for
// preparing, binding or running; otherwise the first row's error. After an error the parts
// written are not the whole answer.
Status select_sql(platform::sqlite::Connection& connection, std::string_view sql,
                  std::span<const Json> values, const std::function<void(std::string)>& write);

// select_sql of a statement prepared on its connection, its values bound. Errors: as select_sql's
// for running.
Status select_prepared(platform::sqlite::Statement& statement,
                       const std::function<void(std::string)>& write);

// With values: one statement, bound and run once. Without values: a script of one or more
// statements run in turn, the rows changed summed over them. Statements before a failing one
// stay applied. Error: "Failed to execute SQLite statement: {}".
Result<ExecuteOutcome> execute_sql(platform::sqlite::Connection& connection, std::string_view sql,
                                   std::span<const Json> values);

// Runs a statement prepared on `connection`, its values bound, to its end. Error: as execute_sql's.
Result<ExecuteOutcome> execute_prepared(platform::sqlite::Connection& connection,
                                        platform::sqlite::Statement& statement);

} // namespace tarn::database::sessions
