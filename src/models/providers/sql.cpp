/*
 * Binds JSON values to SQL text, steps the statement and lets callers read the result by column
 * name. Both `run` and `for_each_row` go through `prepare`. For a query, one RowReader is built
 * before the first step and used for each row: it refers to the statement, so it reads whichever
 * row is current.
 */
#include "models/providers/sql.hpp"

#include <fmt/format.h>

#include "database/sessions/values.hpp"
#include "platform/try.hpp"

namespace tarn::models::providers::sql {

using platform::sqlite::Connection;
using platform::sqlite::Statement;

Result<Statement> prepare(Connection& connection, std::string_view sql,
                          std::span<const Json> values) {
    TARN_TRY(statement, connection.prepare(sql));
    TARN_CHECK(database::sessions::bind_values(statement, values));
    return statement;
}

Status run(Connection& connection, std::string_view sql, std::span<const Json> values) {
    TARN_TRY(statement, prepare(connection, sql, values));
    // Rows the statement yields are stepped over and dropped; the first step without a row ends
    // the run.
    while (true) {
        TARN_TRY(row, statement.step());
        if (!row) {
            return {};
        }
    }
}

Status for_each_row(Connection& connection, std::string_view sql, std::span<const Json> values,
                    std::string_view failure, const std::function<Status(const RowReader&)>& row) {
    auto statement = prepare(connection, sql, values);
    if (!statement) {
        return fail(fmt::format("{}: {}", failure, statement.error()));
    }
    // The reader keeps a reference, so the statement must outlive it.
    const RowReader reader(*statement);
    return platform::sqlite::for_each_row(*statement, failure, [&] { return row(reader); });
}

RowReader::RowReader(const Statement& statement) : statement_(statement) {
    for (int i = 0; i < statement.column_count(); ++i) {
        // The first column of a name wins, as in a lookup by name.
        columns_.emplace(statement.column_name(i), i);
    }
}

// The map has no lookup by string_view, hence the temporary string.
std::optional<int> RowReader::index(std::string_view column) const {
    const auto found = columns_.find(std::string(column));
    return found == columns_.end() ? std::nullopt : std::optional(found->second);
}

// A name the query does not return reads as none, just like NULL, so a misspelt column raises no
// error.
std::optional<std::string> RowReader::text(std::string_view column) const {
    const auto i = index(column);
    if (!i || statement_.column_type(*i) != SQLITE_TEXT) {
        return std::nullopt;
    }
    return std::string(statement_.column_text(*i));
}

std::optional<std::int64_t> RowReader::integer(std::string_view column) const {
    const auto i = index(column);
    // Tested before reading because SQLite converts on read: the text "12" would otherwise come
    // back as the number 12.
    if (!i || statement_.column_type(*i) != SQLITE_INTEGER) {
        return std::nullopt;
    }
    return statement_.column_int64(*i);
}

} // namespace tarn::models::providers::sql
