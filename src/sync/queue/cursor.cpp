/*
 * Keeps the last pulled cursor as one text row in sync_meta and reads it back. The writer raises
 * negative numbers to 0, and the reader passes the stored text through parse_cursor_text, so a
 * cursor that is returned is 0 or more. Database errors are reported, whereas a bad stored value
 * is not.
 */
#include "sync/queue/cursor.hpp"

#include <algorithm>
#include <charconv>
#include <string>

#include <fmt/format.h>

#include "platform/sqlite/row_reader.hpp"
#include "platform/sqlite/values.hpp"
#include "sync/sql/sql_value.hpp"

namespace tarn::sync::queue {

using platform::sqlite::Connection;

Status set_last_pulled_cursor(Connection& connection, std::int64_t cursor) {
    sql::BoundSql query;
    // Inserts the row the first time and overwrites its value afterwards, which relies on key
    // being unique in sync_meta.
    query << "INSERT INTO sync_meta (key, value) VALUES ('last_pulled_cursor', ";
    sql::bind_json_value(query, Json(std::to_string(std::max<std::int64_t>(cursor, 0))));
    query << ") ON CONFLICT(key) DO UPDATE SET value = excluded.value";
    if (auto done = platform::sqlite::run_bound(connection, query.sql, query.values); !done) {
        return fail(fmt::format("Failed to update sync cursor: {}", done.error()));
    }
    return {};
}

Result<std::int64_t> get_last_pulled_cursor(Connection& connection) {
    auto statement =
        connection.prepare("SELECT value FROM sync_meta WHERE key = 'last_pulled_cursor' LIMIT 1");
    if (!statement) {
        return fail(fmt::format("Failed to load sync cursor: {}", statement.error()));
    }
    auto row = statement->step();
    if (!row) {
        return fail(fmt::format("Failed to load sync cursor: {}", row.error()));
    }
    if (!*row) {
        return 0;
    }
    return parse_cursor_text(platform::sqlite::RowReader(*statement).text_at(0).value_or("0"));
}

std::int64_t parse_cursor_text(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        digits.remove_prefix(1);
    }
    // Rejects a lone sign, a second sign, blanks and letters. Passing it also proves that text is
    // not empty, which text.front() below needs.
    if (digits.empty() ||
        !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
        return 0;
    }
    // from_chars takes a leading '-' but no '+'.
    std::string_view number = text.front() == '+' ? digits : text;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // A number beyond 64 bits fails here: 9223372036854775808 is one too large and gives 0. For
    // +42 the sign was dropped and the result is 42, while -7 parses as -7 and is raised to 0
    // below.
    if (error != std::errc() || end != number.data() + number.size()) {
        return 0;
    }
    return std::max<std::int64_t>(value, 0);
}

} // namespace tarn::sync::queue
