/*
 * Turns SQLite result rows into JSON text with one buffer extension per row. The RowJsonWriter
 * constructor prepares the sorted, escaped keys once; append_row then reads the current row's
 * values, adds up an upper bound for their text, grows the output and writes into it. Text and
 * blob values are views into SQLite's memory, so they must be used before the statement moves on.
 * When a value cannot be written, check_row goes over the columns again to find the error to
 * report.
 */
#include "database/sessions/rows.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <span>
#include <string_view>

#include <fmt/format.h>

#include "platform/json/json.hpp"
#include "platform/json/string_text.hpp"
#include "platform/text/number_text.hpp"
#include "platform/try.hpp"

namespace tarn::database::sessions {

using platform::json::kEscapeRoom;
using platform::json::write_json_string;
using platform::sqlite::Statement;

namespace {

// Keys up to this length are copied as one block of it.
constexpr std::size_t kKeyBlock = 32;

// Room a value's text may take at most.
constexpr std::size_t kNumberRoom = 32;
// The other users of this room fit as well: the longest 64-bit integer, "-9223372036854775808",
// takes 20 characters and "null" takes 4.
static_assert(kNumberRoom >= platform::text::kShortestDoubleRoom);

// Each byte's decimal digits followed by a comma, and their length.
struct ByteText {
    // The longest entry, "255,", fills the array exactly, so there is no terminator and size must
    // be used.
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
        // Tested against b itself, not the tens digit, so an inner zero is kept: 105 gives '1',
        // '0', '5', ',' with size 4, while 7 gives "7," with size 2.
        if (b >= 10) {
            entry.text[size++] = static_cast<char>('0' + b / 10 % 10);
        }
        entry.text[size++] = static_cast<char>('0' + b % 10);
        entry.text[size++] = ',';
        entry.size = static_cast<std::uint8_t>(size);
    }
    return texts;
}();

// Needs room for 2 + 4 * size bytes.
char* write_bytes(std::span<const std::uint8_t> bytes, char* at) {
    if (bytes.empty()) {
        std::memcpy(at, "[]", 2);
        return at + 2;
    }
    *at++ = '[';
    for (std::uint8_t byte : bytes) {
        const ByteText& entry = kByteTexts[byte];
        // Copies four bytes whatever the entry's length, and the next entry overwrites the
        // surplus. Bytes 7 and 255 give "[7,255,", whose last comma then becomes the bracket. This
        // is why the room is counted as four per byte.
        std::memcpy(at, entry.text, 4);
        at += entry.size;
    }
    at[-1] = ']'; // over the last comma
    return at;
}

std::string_view value_text(sqlite3_value* value) {
    // The text is fetched before its length: fetching may convert the value to UTF-8, and the byte
    // count has to describe the converted form.
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return text == nullptr
               ? std::string_view{}
               : std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(value)));
}

std::span<const std::uint8_t> value_blob(sqlite3_value* value) {
    // SQLite returns null for a zero-length blob; the empty span is then written as "[]", not as
    // null.
    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_value_blob(value));
    return bytes == nullptr
               ? std::span<const std::uint8_t>{}
               : std::span(bytes, static_cast<std::size_t>(sqlite3_value_bytes(value)));
}

ColumnValue read_value(const Statement& statement, int column) {
    sqlite3_value* const raw = statement.column_value(column);
    ColumnValue value;
    value.type = sqlite3_value_type(raw);
    switch (value.type) {
    case SQLITE_INTEGER:
        value.integer = sqlite3_value_int64(raw);
        break;
    case SQLITE_FLOAT:
        value.real = sqlite3_value_double(raw);
        break;
    case SQLITE_TEXT:
        value.text = value_text(raw);
        break;
    case SQLITE_BLOB:
        value.blob = value_blob(raw);
        break;
    default:
        value.type = SQLITE_NULL;
    }
    return value;
}

// An upper bound, not the exact length. Most writers get no end pointer, so a change that
// lengthens their output must be matched here or they write past the buffer.
std::size_t room_for(const ColumnValue& value) {
    switch (value.type) {
    case SQLITE_TEXT:
        return 2 + kEscapeRoom * value.text.size();
    case SQLITE_BLOB:
        return 2 + 4 * value.blob.size();
    default:
        return kNumberRoom;
    }
}

Status non_finite(double value) {
    return fail(fmt::format("Cannot encode non-finite SQLite float value: {}", value));
}

Status bad_text(std::size_t offset, int column) {
    return fail(
        fmt::format("Failed to decode SQLite text column: invalid UTF-8 at byte {} of column {}",
                    offset, column));
}

// Writes a value at `at`, which has room_for(value) bytes; null when it cannot be written.
char* write_value(const ColumnValue& value, char* at, std::size_t& bad_offset) {
    switch (value.type) {
    case SQLITE_INTEGER:
        return std::to_chars(at, at + kNumberRoom, value.integer).ptr;
    case SQLITE_FLOAT:
        // JSON has no form for infinity or NaN, so these give null and fail the row.
        return std::isfinite(value.real)
                   ? platform::text::write_shortest_double(value.real, at,
                                                           platform::text::DigitsOnly::MarkAsFloat)
                   : nullptr;
    case SQLITE_TEXT:
        return write_json_string(value.text, at, bad_offset);
    case SQLITE_BLOB:
        return write_bytes(value.blob, at);
    default:
        std::memcpy(at, "null", 4);
        return at + 4;
    }
}

// Why a value cannot be written, or success.
Status check_value(const ColumnValue& value, int column) {
    if (value.type == SQLITE_FLOAT && !std::isfinite(value.real)) {
        return non_finite(value.real);
    }
    if (value.type == SQLITE_TEXT) {
        // The text is written to a scratch buffer only to learn whether and where it fails.
        std::string scratch(room_for(value), '\0');
        std::size_t bad_offset = 0;
        if (write_json_string(value.text, scratch.data(), bad_offset) == nullptr) {
            return bad_text(bad_offset, column);
        }
    }
    return {};
}

// Makes room for `room` more bytes and a little more, by steps of four rather than two: every
// regrowth copies and touches the text again.
void make_room(std::string& out, std::size_t room) {
    constexpr std::size_t kFirstStep = 64 * 1024;
    constexpr std::size_t kSlack = 16 * 1024;
    if (out.capacity() - out.size() >= room + kSlack) {
        return;
    }
    std::string larger;
    // With an empty string and 100 bytes wanted, 64 KiB is reserved. Once 50000 of those bytes are
    // used, the free 15536 are less than 100 plus the slack, so the next step reserves 256 KiB.
    // The third term covers a row larger than either step.
    larger.reserve(std::max({kFirstStep, out.capacity() * 4, out.size() + room + kSlack}));
    larger.append(out);
    out.swap(larger);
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
        std::string text(keys_.empty() ? "{" : ",");
        text += to_json_text(Json(name));
        text += ':';
        const std::size_t size = text.size();
        // The size is taken before the padding, so append_row can copy a full block from even the
        // shortest key and still advance by its real length.
        text.resize(size + kKeyBlock, ' ');
        keys_.push_back({std::move(text), size, column});
        written[static_cast<std::size_t>(column)] = true;
    }
    for (int column = 0; column < count; ++column) {
        // For columns a, b, a the map holds a at 2 and b at 1, which leaves column 0 shadowed.
        if (!written[static_cast<std::size_t>(column)]) {
            shadowed_columns_.push_back(column);
        }
    }
}

Status RowJsonWriter::append_row(const Statement& statement, std::string& out) {
    // The write loop below visits only columns that have a key, so an unwritable shadowed value
    // would go unnoticed without this pass.
    if (!shadowed_columns_.empty()) {
        TARN_CHECK(check_row(statement));
    }
    if (keys_.empty()) {
        out += "{}";
        return {};
    }
    values_.clear();
    // One byte for the closing brace, and a block for the last key: copying 32 bytes for a 5-byte
    // key runs 27 past its end, perhaps beyond a short value's room.
    std::size_t room = 1 + kKeyBlock;
    for (const auto& key : keys_) {
        values_.push_back(read_value(statement, key.column));
        room += key.size + room_for(values_.back());
    }
    make_room(out, room);
    bool written = true;
    // Extends the string without first filling the new part; the length the callback returns
    // becomes the string's size, so unused room is dropped.
    out.resize_and_overwrite(out.size() + room, [&](char* data, std::size_t size) {
        const std::size_t start = size - room;
        char* at = data + start;
        for (std::size_t k = 0; k < keys_.size(); ++k) {
            const Key& key = keys_[k];
            // The room holds a key block more than the row needs.
            if (key.size <= kKeyBlock) {
                std::memcpy(at, key.padded.data(), kKeyBlock);
            } else {
                std::memcpy(at, key.padded.data(), key.size);
            }
            std::size_t bad_offset = 0;
            at = write_value(values_[k], at + key.size, bad_offset);
            if (at == nullptr) {
                written = false;
                // Returning the old length cuts off what was written of this row and keeps the
                // earlier ones.
                return start;
            }
        }
        *at++ = '}';
        return static_cast<std::size_t>(at - data);
    });
    // Keys run in name order; the error to report is the first in column order.
    return written ? Status{} : check_row(statement);
}

// Reads the columns afresh, shadowed ones included. If column 0 is "b" with infinity and column 1
// is "a" with bad UTF-8, writing stops at "a", but this reports the infinity.
Status RowJsonWriter::check_row(const Statement& statement) {
    for (int column = 0; column < statement.column_count(); ++column) {
        TARN_CHECK(check_value(read_value(statement, column), column));
    }
    return {};
}

} // namespace tarn::database::sessions
