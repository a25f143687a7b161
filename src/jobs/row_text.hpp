#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "platform/sqlite/statement.hpp"

// Reading the current row of a statement by column name.
namespace tarn::jobs {

// The column's text. Errors: "no column named `{}`", "column `{}` is {} where text is
// required" (NULL, an integer, a real or a blob).
Result<std::string> required_text(const platform::sqlite::Statement& row, std::string_view name);

// The same, its error read as "{error_prefix}: {error}".
Result<std::string> required_text(const platform::sqlite::Statement& row, std::string_view name,
                                  std::string_view error_prefix);

// The column's text; none when it is missing, NULL or not text.
std::optional<std::string> optional_text(const platform::sqlite::Statement& row,
                                         std::string_view name);

} // namespace tarn::jobs
