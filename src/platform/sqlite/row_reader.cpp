/*
 * Hands out typed values from the row a statement stands on, checking the stored class first
 * because SQLite's own column readers would silently convert. Readers by name find the column
 * through index(); text() and integer() answer a misfit with none, while required_text() and the
 * index readers that return a Result build an error worded by class_names(). Nothing is kept
 * besides a reference to the statement, which must outlive the reader.
 */
#include "platform/sqlite/row_reader.hpp"

#include <fmt/format.h>

#include "platform/try.hpp"

namespace tarn::platform::sqlite {

namespace {

// A storage class as the errors of the readers by name and by index read it.
struct ClassNames {
    std::string_view by_name;
    std::string_view by_index;
};

ClassNames class_names(int type) {
    switch (type) {
    case SQLITE_INTEGER:
        return {"an integer", "Integer"};
    case SQLITE_FLOAT:
        return {"a real", "Real"};
    case SQLITE_TEXT:
        return {"a text", "Text"};
    case SQLITE_BLOB:
        return {"a blob", "Blob"};
    default:
        return {"NULL", "Null"};
    }
}

} // namespace

// Scans the names from the left on each call and matches them exactly, case included. The result
// is zero-based, as the column readers expect.
std::optional<int> RowReader::index(std::string_view column) const {
    sqlite3_stmt* raw = statement_.raw();
    for (int i = 0; i < statement_.column_count(); ++i) {
        const char* name = sqlite3_column_name(raw, i);
        // SQLite gives a null name when it runs out of memory, and a string_view must not be
        // compared with null.
        if (name != nullptr && column == name) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::string> RowReader::text(std::string_view column) const {
    const auto i = index(column);
    // The class is asked before the value is read, as SQLite leaves the reported type undefined
    // after a conversion.
    if (!i || statement_.column_type(*i) != SQLITE_TEXT) {
        return std::nullopt;
    }
    return std::string(statement_.column_text(*i));
}

std::optional<std::int64_t> RowReader::integer(std::string_view column) const {
    const auto i = index(column);
    if (!i || statement_.column_type(*i) != SQLITE_INTEGER) {
        return std::nullopt;
    }
    return statement_.column_int64(*i);
}

Result<std::string> RowReader::required_text(std::string_view column,
                                             std::string_view failure) const {
    const auto reason = [&](std::string error) {
        return fail(failure.empty() ? std::move(error) : fmt::format("{}: {}", failure, error));
    };
    const auto i = index(column);
    if (!i) {
        return reason(fmt::format("no column named `{}`", column));
    }
    const int type = statement_.column_type(*i);
    if (type != SQLITE_TEXT) {
        return reason(fmt::format("column `{}` is {} where text is required", column,
                                  class_names(type).by_name));
    }
    return std::string(statement_.column_text(*i));
}

std::string RowReader::wrong_type(int index) const {
    return fmt::format("Invalid column type {} at index: {}, name: {}",
                       class_names(statement_.column_type(index)).by_index, index,
                       statement_.column_name(index));
}

Result<std::string> RowReader::text_at(int index) const {
    if (statement_.column_type(index) != SQLITE_TEXT) {
        return fail(wrong_type(index));
    }
    return std::string(statement_.column_text(index));
}

Result<std::int64_t> RowReader::integer_at(int index) const {
    if (statement_.column_type(index) != SQLITE_INTEGER) {
        return fail(wrong_type(index));
    }
    return statement_.column_int64(index);
}

Result<double> RowReader::real_at(int index) const {
    // Integer 3 comes back as 3.0; integers beyond 2^53 may lose their lowest digits. The reverse
    // is refused: integer_at() rejects a stored 3.0.
    const int type = statement_.column_type(index);
    if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) {
        return fail(wrong_type(index));
    }
    return statement_.column_double(index);
}

Result<std::optional<std::string>> RowReader::optional_text_at(int index) const {
    // NULL has to be caught first, since text_at() would turn it into an error.
    if (statement_.column_type(index) == SQLITE_NULL) {
        return std::optional<std::string>();
    }
    TARN_TRY(text, text_at(index));
    return std::optional<std::string>(std::move(text));
}

std::optional<std::string_view> RowReader::text_view_at(int index) const {
    if (statement_.column_type(index) != SQLITE_TEXT) {
        return std::nullopt;
    }
    // Unlike text_at(), this hands out SQLite's own buffer without a copy.
    return statement_.column_text(index);
}

} // namespace tarn::platform::sqlite
