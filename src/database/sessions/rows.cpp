#include "database/sessions/rows.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <string_view>

#include <fmt/format.h>

#include "platform/json/json.hpp"
#include "platform/try.hpp"

namespace tarn::sqlite_service {

using platform::sqlite::Statement;

namespace {

enum class ByteKind : std::uint8_t { Plain, Escape, Multibyte };

constexpr std::array<ByteKind, 256> kByteKinds = [] {
    std::array<ByteKind, 256> kinds{};
    for (int b = 0; b < 256; ++b) {
        if (b < 0x20 || b == '"' || b == '\\') {
            kinds[static_cast<std::size_t>(b)] = ByteKind::Escape;
        } else if (b >= 0x80) {
            kinds[static_cast<std::size_t>(b)] = ByteKind::Multibyte;
        }
    }
    return kinds;
}();

// Length of the well-formed UTF-8 sequence at `i` (its lead byte is 0x80 or above); 0 when it
// is ill-formed.
std::size_t utf8_sequence_length(const unsigned char* bytes, std::size_t size, std::size_t i) {
    const unsigned char lead = bytes[i];
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (i + length > size || bytes[i + 1] < low || bytes[i + 1] > high) {
        return 0;
    }
    for (std::size_t k = 2; k < length; ++k) {
        if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF) {
            return 0;
        }
    }
    return length;
}

void append_escape(unsigned char byte, std::string& out) {
    switch (byte) {
    case '"':
        out += "\\\"";
        return;
    case '\\':
        out += "\\\\";
        return;
    case '\b':
        out += "\\b";
        return;
    case '\f':
        out += "\\f";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\t':
        out += "\\t";
        return;
    default:
        out += fmt::format("\\u{:04x}", byte);
    }
}

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

constexpr std::uint64_t zero_byte_marks(std::uint64_t word) {
    return (word - kOnes) & ~word & kHighBits;
}

// True when none of the eight bytes needs escaping or UTF-8 checking.
bool plain_word(const unsigned char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    const std::uint64_t special = (word & kHighBits) | ((word - 0x20 * kOnes) & ~word & kHighBits) |
                                  zero_byte_marks(word ^ ('"' * kOnes)) |
                                  zero_byte_marks(word ^ ('\\' * kOnes));
    return special == 0;
}

// Appends `text` as a JSON string; answers the offset of the first ill-formed UTF-8 byte instead.
std::optional<std::size_t> append_json_string(std::string_view text, std::string& out) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    out.push_back('"');
    std::size_t run_start = 0;
    std::size_t i = 0;
    while (i < size) {
        if (i + 8 <= size && plain_word(bytes + i)) {
            i += 8;
            continue;
        }
        switch (kByteKinds[bytes[i]]) {
        case ByteKind::Plain:
            ++i;
            break;
        case ByteKind::Multibyte: {
            const std::size_t length = utf8_sequence_length(bytes, size, i);
            if (length == 0) {
                return i;
            }
            i += length;
            break;
        }
        case ByteKind::Escape:
            out.append(text.data() + run_start, i - run_start);
            append_escape(bytes[i], out);
            run_start = ++i;
            break;
        }
    }
    out.append(text.data() + run_start, size - run_start);
    out.push_back('"');
    return std::nullopt;
}

void append_integer(std::int64_t value, std::string& out) {
    char buffer[24];
    auto end = std::to_chars(std::begin(buffer), std::end(buffer), value).ptr;
    out.append(buffer, end);
}

// The shortest text that reads back as the same double, kept recognisable as a float.
void append_double(double value, std::string& out) {
    char buffer[40];
    auto end = std::to_chars(std::begin(buffer), std::end(buffer) - 2, value).ptr;
    if (std::string_view(buffer, end).find_first_of(".e") == std::string_view::npos) {
        *end++ = '.';
        *end++ = '0';
    }
    out.append(buffer, end);
}

// Each byte's decimal digits followed by a comma, and their length.
struct ByteText {
    char text[4];
    std::uint8_t size;
};

constexpr std::array<ByteText, 256> kByteTexts = [] {
    std::array<ByteText, 256> texts{};
    for (int b = 0; b < 256; ++b) {
        auto& entry = texts[static_cast<std::size_t>(b)];
        std::size_t size = 0;
        if (b >= 100) {
            entry.text[size++] = static_cast<char>('0' + b / 100);
        }
        if (b >= 10) {
            entry.text[size++] = static_cast<char>('0' + b / 10 % 10);
        }
        entry.text[size++] = static_cast<char>('0' + b % 10);
        entry.text[size++] = ',';
        entry.size = static_cast<std::uint8_t>(size);
    }
    return texts;
}();

void append_bytes(std::span<const std::uint8_t> bytes, std::string& out) {
    if (bytes.empty()) {
        out += "[]";
        return;
    }
    const std::size_t start = out.size();
    out.resize(start + 1 + bytes.size() * 4);
    char* at = out.data() + start;
    *at++ = '[';
    for (std::uint8_t byte : bytes) {
        const ByteText& entry = kByteTexts[byte];
        std::memcpy(at, entry.text, 4);
        at += entry.size;
    }
    at[-1] = ']'; // over the last comma
    out.resize(static_cast<std::size_t>(at - out.data()));
}

Status non_finite(double value) {
    return fail(fmt::format("Cannot encode non-finite SQLite float value: {}", value));
}

Status bad_text(std::size_t offset, int column) {
    return fail(
        fmt::format("Failed to decode SQLite text column: invalid UTF-8 at byte {} of column {}",
                    offset, column));
}

Status append_value(const Statement& statement, int column, std::string& out) {
    switch (statement.column_type(column)) {
    case SQLITE_INTEGER:
        append_integer(statement.column_int64(column), out);
        return {};
    case SQLITE_FLOAT: {
        const double value = statement.column_double(column);
        if (!std::isfinite(value)) {
            return non_finite(value);
        }
        append_double(value, out);
        return {};
    }
    case SQLITE_TEXT:
        if (auto offset = append_json_string(statement.column_text(column), out)) {
            return bad_text(*offset, column);
        }
        return {};
    case SQLITE_BLOB:
        append_bytes(statement.column_blob(column), out);
        return {};
    default:
        out += "null";
        return {};
    }
}

} // namespace

RowJsonWriter::RowJsonWriter(const Statement& statement) {
    const int count = statement.column_count();
    // A map keeps names in byte order, and a later column of the same name overwrites.
    std::map<std::string, int> last_column_by_name;
    for (int column = 0; column < count; ++column) {
        last_column_by_name[statement.column_name(column)] = column;
    }
    std::vector<bool> written(static_cast<std::size_t>(count), false);
    for (const auto& [name, column] : last_column_by_name) {
        // Names go through the JSON library once, so odd names are escaped as everywhere else.
        const char* opening = keys_.empty() ? "{" : ",";
        keys_.push_back({opening + to_json_text(Json(name)) + ':', column});
        written[static_cast<std::size_t>(column)] = true;
    }
    for (int column = 0; column < count; ++column) {
        if (!written[static_cast<std::size_t>(column)]) {
            shadowed_columns_.push_back(column);
        }
    }
}

Status RowJsonWriter::append_row(const Statement& statement, std::string& out) const {
    if (!shadowed_columns_.empty()) {
        TARN_CHECK(check_row(statement));
    }
    if (keys_.empty()) {
        out += "{}";
        return {};
    }
    for (const auto& key : keys_) {
        out += key.text;
        if (auto written = append_value(statement, key.column, out); !written) {
            // Keys run in name order; the error to report is the first in column order.
            return check_row(statement);
        }
    }
    out.push_back('}');
    return {};
}

Status RowJsonWriter::check_row(const Statement& statement) const {
    std::string scratch;
    for (int column = 0; column < statement.column_count(); ++column) {
        scratch.clear();
        TARN_CHECK(append_value(statement, column, scratch));
    }
    return {};
}

} // namespace tarn::sqlite_service
