/*
 * Turns the current row of a SQLite statement into a JSON object keyed by column name. A
 * RowConverter works out the keys once and then reuses them, together with its value buffer, for
 * row after row of the same statement. A column that has no JSON form fails the whole row. The
 * free function at the end builds a new converter on each call, so it suits single rows.
 */
#include "sqlite_service/rows.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>

#include <fmt/format.h>

namespace tarn::sqlite_service {

using platform::sqlite::Statement;

namespace {

// Offset of the first byte that does not belong to a well-formed UTF-8 sequence.
std::optional<std::size_t> invalid_utf8_offset(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        // These bounds apply to the second byte alone; later bytes take the full range 80 to BF.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        // C0 and C1 could only begin overlong forms, so they are refused below along with stray
        // continuation bytes.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            // After E0 a second byte below A0 would be an overlong form; after ED one above 9F
            // would be a surrogate, so ED A0 80 is refused.
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            // After F0 a second byte below 90 is overlong; after F4 one above 8F lies past
            // U+10FFFF.
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return i;
        }
        // The length test comes first, so the reads stay inside the text. The offset returned is
        // that of the lead byte: "a" followed by E2 82 gives 1.
        if (i + length > size || bytes[i + 1] < low || bytes[i + 1] > high) {
            return i;
        }
        for (std::size_t k = 2; k < length; ++k) {
            if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF) {
                return i;
            }
        }
        i += length;
    }
    return std::nullopt;
}

Result<Json> column_to_json(const Statement& statement, int column) {
    switch (statement.column_type(column)) {
    case SQLITE_NULL:
        return Json(nullptr);
    case SQLITE_INTEGER:
        return Json(statement.column_int64(column));
    case SQLITE_FLOAT: {
        const double value = statement.column_double(column);
        // JSON numbers have no form for infinity or NaN.
        if (!std::isfinite(value)) {
            return fail(fmt::format("Cannot encode non-finite SQLite float value: {}", value));
        }
        return Json(value);
    }
    case SQLITE_TEXT: {
        const auto text = statement.column_text(column);
        // SQLite does not verify the encoding of stored text, so a text column can hold bytes that
        // are not UTF-8.
        if (auto offset = invalid_utf8_offset(text)) {
            return fail(fmt::format(
                "Failed to decode SQLite text column: invalid UTF-8 at byte {} of column {}",
                *offset, column));
        }
        return Json(std::string(text));
    }
    case SQLITE_BLOB: {
        const auto bytes = statement.column_blob(column);
        // A blob becomes an array of numbers: the bytes 01 FF give [1,255].
        Json array = Json::array();
        auto& elements = array.get_ref<Json::array_t&>();
        elements.reserve(bytes.size());
        for (std::uint8_t byte : bytes) {
            elements.emplace_back(byte);
        }
        return array;
    }
    default:
        return fail(fmt::format("Unsupported SQLite column type {} at index {}",
                                statement.column_type(column), column));
    }
}

}  // namespace

// For SELECT 1 AS a, 2 AS b, 3 AS a the keys are a for column 2 and b for column 1, with three
// value slots, and the row reads {"a":3,"b":2}.
RowConverter::RowConverter(const Statement& statement) {
    const int count = statement.column_count();
    // A map keeps names in byte order, and a later column of the same name overwrites.
    std::map<std::string, int> last_column_by_name;
    for (int column = 0; column < count; ++column) {
        last_column_by_name[statement.column_name(column)] = column;
    }
    keys_.reserve(last_column_by_name.size());
    for (auto& [name, column] : last_column_by_name) {
        keys_.push_back({name, column});
    }
    values_.resize(static_cast<std::size_t>(count));
}

// The statement must stand on a row and have the same columns as the one given to the constructor.
Result<Json> RowConverter::convert(const Statement& statement) {
    for (std::size_t column = 0; column < values_.size(); ++column) {
        // Every column is converted, even one hidden by a later column of the same name, so a bad
        // value there fails the row too.
        auto value = column_to_json(statement, static_cast<int>(column));
        if (!value) {
            return fail(std::move(value.error()));
        }
        values_[column] = std::move(*value);
    }
    Json row = Json::object();
    auto& members = row.get_ref<Json::object_t&>();
    members.reserve(keys_.size());
    for (const auto& key : keys_) {
        // Appending without a lookup is sound because the keys are already unique. Each key has
        // its own column, so no slot is moved from twice, and the next call refills them.
        members.emplace_back(key.name, std::move(values_[static_cast<std::size_t>(key.column)]));
    }
    return row;
}

Result<Json> sqlite_row_to_json(const Statement& statement) {
    return RowConverter(statement).convert(statement);
}

}  // namespace tarn::sqlite_service
