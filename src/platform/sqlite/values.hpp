#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

#include "platform/json/json.hpp"
#include "platform/result.hpp"
#include "platform/sqlite/connection.hpp"
#include "platform/sqlite/row_reader.hpp"
#include "platform/sqlite/statement.hpp"

namespace tarn::platform::sqlite {

// Binds `values` to parameters 1, 2, 3, … in order: null as NULL, booleans as 1 and 0, integers
// in the signed 64-bit range as integers, larger non-negative integers as their decimal TEXT,
// other numbers as REAL, strings as TEXT, arrays and objects as compact JSON TEXT with object
// keys in ascending byte order. When every parameter is numbered ("$2", ":2", "@2"), each
// takes the value of its number, whatever order the markers appear in. Fails only when there are
// more values than the statement has parameters.
Status bind_values(Statement& statement, std::span<const Json> values);

// The functions below read their errors as "{failure}: {error}" when `failure` is given, and as
// SQLite's own text otherwise.

// `sql` prepared on `connection` with `values` bound.
Result<Statement> prepare_bound(Connection& connection, std::string_view sql,
                                std::span<const Json> values, std::string_view failure = {});
Result<Statement> prepare_bound(Connection& connection, std::string_view sql,
                                std::initializer_list<Json> values, std::string_view failure = {});

// One step of `statement`: true while it gives a row.
Result<bool> step_row(Statement& statement, std::string_view failure = {});

// `sql` prepared on `connection` with `values` bound, then run to its end.
Status run_bound(Connection& connection, std::string_view sql, std::span<const Json> values,
                 std::string_view failure = {});
Status run_bound(Connection& connection, std::string_view sql, std::initializer_list<Json> values,
                 std::string_view failure = {});

// `sql` prepared on `connection` with `values` bound, each row it gives handed to `row` in turn,
// at most `max_rows` of them. An error of `row` ends the run and is returned as it is.
Status for_each_row(Connection& connection, std::string_view sql, std::span<const Json> values,
                    std::string_view failure, const std::function<Status(const RowReader&)>& row,
                    std::optional<std::size_t> max_rows = std::nullopt);

} // namespace tarn::platform::sqlite
