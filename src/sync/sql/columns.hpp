#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/result.hpp"
#include "platform/sqlite/statement.hpp"

namespace tarn::sync::sql {

// Strict readers of the current row: a column of another storage class (NULL included) is an
// error such as "Invalid column type Null at index: 0, name: record_key".
Result<std::string> read_text_column(const platform::sqlite::Statement& statement, int index);
Result<std::int64_t> read_int64_column(const platform::sqlite::Statement& statement, int index);

// NULL reads as none; any other non-text value is an error.
Result<std::optional<std::string>>
read_optional_text_column(const platform::sqlite::Statement& statement, int index);

} // namespace tarn::sync::sql
