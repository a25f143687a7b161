#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "platform/sqlite/statement.hpp"

namespace tarn::platform::sqlite {

// Reads the current row of a statement, by column index or by column name (of two columns with
// the same name, the first).
class RowReader {
public:
    explicit RowReader(const Statement& statement) : statement_(statement) {}

    std::optional<int> index(std::string_view column) const;

    // The column's value when it holds that storage class; none otherwise (NULL included) and
    // when there is no such column.
    std::optional<std::string> text(std::string_view column) const;
    std::optional<std::int64_t> integer(std::string_view column) const;

    // The column's text. Errors: "no column named `{}`", "column `{}` is {} where text is
    // required" (NULL, an integer, a real or a blob), read as "{failure}: {error}" when `failure`
    // is given.
    Result<std::string> required_text(std::string_view column, std::string_view failure = {}) const;

    // The value at `index`; a value of another storage class (NULL included) is an error such as
    // "Invalid column type Null at index: 0, name: record_key".
    Result<std::string> text_at(int index) const;
    Result<std::int64_t> integer_at(int index) const;
    // A real, or an integer read as a real.
    Result<double> real_at(int index) const;
    // The same, NULL read as none.
    Result<std::optional<std::string>> optional_text_at(int index) const;
    // The text at `index` when the column holds text, valid until the next step; none otherwise.
    std::optional<std::string_view> text_view_at(int index) const;

private:
    std::string wrong_type(int index) const;

    const Statement& statement_;
};

} // namespace tarn::platform::sqlite
