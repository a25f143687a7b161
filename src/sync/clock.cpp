/*
 * Takes the current time from SQLite rather than from C++ code, so that a timestamp used here has
 * the same text form as one written by SQL.
 */
#include "sync/clock.hpp"

#include <fmt/format.h>

#include "platform/sqlite/row_reader.hpp"

namespace tarn::sync {

Result<std::string> database_time(platform::sqlite::Connection& connection,
                                  std::string_view purpose) {
    auto statement =
        connection.prepare("SELECT strftime('%Y-%m-%dT%H:%M:%fZ', 'now') AS changed_at");
    if (!statement) {
        return fail(fmt::format("Failed to compute {} timestamp: {}", purpose, statement.error()));
    }
    auto row = statement->step();
    if (!row) {
        return fail(fmt::format("Failed to compute {} timestamp: {}", purpose, row.error()));
    }
    // The Result says whether the query ran and the value inside it whether a row is there, so a
    // missing row has no inner error to quote.
    if (!*row) {
        return fail(fmt::format("Failed to compute {} timestamp: no row", purpose));
    }
    auto text = platform::sqlite::RowReader(*statement).text_at(0);
    if (!text) {
        return fail(fmt::format("Failed to decode {} timestamp: {}", purpose, text.error()));
    }
    return text;
}

} // namespace tarn::sync
