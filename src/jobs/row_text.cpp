#include "jobs/row_text.hpp"

#include <fmt/format.h>

namespace tarn::jobs {

namespace {

std::optional<int> column_index(const platform::sqlite::Statement& row, std::string_view name) {
    for (int i = 0; i < row.column_count(); ++i) {
        if (row.column_name(i) == name) {
            return i;
        }
    }
    return std::nullopt;
}

std::string_view type_name(int type) {
    switch (type) {
    case SQLITE_INTEGER:
        return "an integer";
    case SQLITE_FLOAT:
        return "a real";
    case SQLITE_BLOB:
        return "a blob";
    default:
        return "NULL";
    }
}

} // namespace

Result<std::string> required_text(const platform::sqlite::Statement& row, std::string_view name) {
    const auto index = column_index(row, name);
    if (!index) {
        return fail(fmt::format("no column named `{}`", name));
    }
    const int type = row.column_type(*index);
    if (type != SQLITE_TEXT) {
        return fail(fmt::format("column `{}` is {} where text is required", name, type_name(type)));
    }
    return std::string(row.column_text(*index));
}

Result<std::string> required_text(const platform::sqlite::Statement& row, std::string_view name,
                                  std::string_view error_prefix) {
    auto text = required_text(row, name);
    if (!text) {
        return fail(fmt::format("{}: {}", error_prefix, text.error()));
    }
    return text;
}

std::optional<std::string> optional_text(const platform::sqlite::Statement& row,
                                         std::string_view name) {
    auto text = required_text(row, name);
    if (!text) {
        return std::nullopt;
    }
    return std::move(*text);
}

} // namespace tarn::jobs
