#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/json/json.hpp"
#include "platform/result.hpp"
#include "platform/sqlite/connection.hpp"

// Small statement helpers of the provider store. Errors are SQLite's own text.
namespace tarn::models::providers::sql {

// Prepares `sql` and binds `values` to ?1, ?2, … in order.
Result<platform::sqlite::Statement> prepare(platform::sqlite::Connection& connection,
                                            std::string_view sql, std::span<const Json> values);

// Runs one statement to its end.
Status run(platform::sqlite::Connection& connection, std::string_view sql,
           std::span<const Json> values);

class RowReader;

// Runs a query and hands each result row to `row` in turn. A SQLite error reads
// "{failure}: {error}"; an error of `row` ends the run and is returned as it is.
Status for_each_row(platform::sqlite::Connection& connection, std::string_view sql,
                    std::span<const Json> values, std::string_view failure,
                    const std::function<Status(const RowReader&)>& row);

// Reads the current row's columns by name. A value of another storage class than asked for
// (NULL included) reads as none.
class RowReader {
public:
    explicit RowReader(const platform::sqlite::Statement& statement);

    std::optional<std::string> text(std::string_view column) const;
    std::optional<std::int64_t> integer(std::string_view column) const;

private:
    std::optional<int> index(std::string_view column) const;

    const platform::sqlite::Statement& statement_;
    std::unordered_map<std::string, int> columns_;
};

} // namespace tarn::models::providers::sql
