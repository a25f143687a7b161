/*
 * Reads columns of the current row without SQLite's silent type conversions. The storage class is
 * compared first, and a mismatch becomes an error naming the class found, the index and the
 * column. The optional reader handles NULL itself and hands everything else to the strict text
 * reader.
 */
#include "sync/sql/columns.hpp"
#include "platform/try.hpp"

#include <string_view>

#include <fmt/format.h>

namespace tarn::sync::sql {

namespace {

using platform::sqlite::Statement;

std::string_view storage_class_name(int type) {
    switch (type) {
    case SQLITE_INTEGER:
        return "Integer";
    case SQLITE_FLOAT:
        return "Real";
    case SQLITE_TEXT:
        return "Text";
    case SQLITE_BLOB:
        return "Blob";
    default:
        return "Null";
    }
}

std::string wrong_type(const Statement& statement, int index) {
    return fmt::format("Invalid column type {} at index: {}, name: {}",
                       storage_class_name(statement.column_type(index)), index,
                       statement.column_name(index));
}

} // namespace

// The check has to come before the read: SQLite would otherwise turn an integer 5 into the text
// "5", and the reported type is undefined after such a conversion.
Result<std::string> read_text_column(const Statement& statement, int index) {
    if (statement.column_type(index) != SQLITE_TEXT) {
        return fail(wrong_type(statement, index));
    }
    // Copied because SQLite's text buffer is valid only until the statement moves on.
    return std::string(statement.column_text(index));
}

Result<std::int64_t> read_int64_column(const Statement& statement, int index) {
    if (statement.column_type(index) != SQLITE_INTEGER) {
        return fail(wrong_type(statement, index));
    }
    return statement.column_int64(index);
}

Result<std::optional<std::string>> read_optional_text_column(const Statement& statement,
                                                             int index) {
    if (statement.column_type(index) == SQLITE_NULL) {
        return std::optional<std::string>();
    }
    TARN_TRY(text, read_text_column(statement, index));
    return std::optional<std::string>(std::move(text));
}

} // namespace tarn::sync::sql
