/*
 * Runs SQL on a connection and gives back JSON text for queries, or a change count and row id for
 * other statements. The functions that take SQL text prepare it themselves, the others run a
 * statement that is ready, and both kinds use the same error prefixes. Query text is handed on
 * while rows are still being read, so an error can follow parts already written.
 */
#include "database/sessions/statements.hpp"

#include <utility>

#include <fmt/format.h>

#include "database/sessions/rows.hpp"
#include "platform/sqlite/values.hpp"
#include "platform/try.hpp"

namespace tarn::database::sessions {

using platform::sqlite::Connection;
using platform::sqlite::prepare_bound;
using platform::sqlite::Statement;

namespace {

Result<ExecuteOutcome> run_statement(Connection& connection, Statement& statement) {
    TARN_CHECK(run_to_end(statement));
    // Read straight after the run, since the next statement on the connection can change both
    // numbers.
    return ExecuteOutcome{connection.changes(), connection.last_insert_rowid()};
}

Result<ExecuteOutcome> execute_bound(Connection& connection, std::string_view sql,
                                     std::span<const Json> values) {
    TARN_TRY(statement, prepare_bound(connection, sql, values));
    return run_statement(connection, statement);
}

Result<ExecuteOutcome> execute_failure(Result<ExecuteOutcome> outcome) {
    if (!outcome) {
        return fail(fmt::format("Failed to execute SQLite statement: {}", outcome.error()));
    }
    return outcome;
}

Result<ExecuteOutcome> execute_script(Connection& connection, std::string_view sql) {
    ExecuteOutcome outcome;
    while (true) {
        // Each statement is prepared only after the one before it has run, so a script can create
        // a table and then insert into it.
        TARN_TRY(statement, connection.prepare_first(sql));
        if (!statement) {
            break;
        }
        TARN_CHECK(run_to_end(*statement));
        outcome.rows_affected += connection.changes();
    }
    outcome.last_insert_id = connection.last_insert_rowid();
    return outcome;
}

} // namespace

Status select_sql(Connection& connection, std::string_view sql, std::span<const Json> values,
                  const std::function<void(std::string)>& write) {
    auto statement = prepare_bound(connection, sql, values);
    if (!statement) {
        return fail(fmt::format("Failed to select SQLite rows: {}", statement.error()));
    }
    return select_prepared(*statement, write);
}

Status select_prepared(Statement& statement, const std::function<void(std::string)>& write) {
    RowJsonWriter writer(statement);
    std::string part = "[";
    bool first = true;
    // A row that cannot be written is reported only after the query has run to its end, since a
    // failure of the query itself comes first.
    std::optional<std::string> row_error;
    while (true) {
        auto row = statement.step();
        if (!row) {
            return fail(fmt::format("Failed to select SQLite rows: {}", row.error()));
        }
        if (!*row) {
            break;
        }
        if (row_error) {
            continue;
        }
        // A flag tells the first row, because `part` is empty again after each hand-over and later
        // rows still need their comma.
        if (!std::exchange(first, false)) {
            part.push_back(',');
        }
        if (auto written = writer.append_row(statement, part); !written) {
            row_error = std::move(written.error());
            // Drops the half-written row and the finished rows waiting with it; from here on rows
            // are only stepped through and nothing more is written.
            part.clear();
            continue;
        }
        // Checked only after a whole row, so a part never splits a row and may exceed the limit;
        // the reserve below allows a quarter more, 327680 bytes in all.
        if (part.size() >= kSelectPartBytes) {
            write(std::exchange(part, {}));
            // Parts of one size, so that the heap memory of parts already read serves the next,
            // where fresh memory costs a page fault per page.
            part.reserve(kSelectPartBytes + kSelectPartBytes / 4);
        }
    }
    if (row_error) {
        return fail(std::move(*row_error));
    }
    // A query without rows gives "[]".
    part.push_back(']');
    write(std::move(part));
    return {};
}

Result<ExecuteOutcome> execute_sql(Connection& connection, std::string_view sql,
                                   std::span<const Json> values) {
    // Without values even a single statement takes the script path; parameters it may have stay
    // unbound, which SQLite reads as NULL.
    return execute_failure(values.empty() ? execute_script(connection, sql)
                                          : execute_bound(connection, sql, values));
}

Result<ExecuteOutcome> execute_prepared(Connection& connection, Statement& statement) {
    return execute_failure(run_statement(connection, statement));
}

} // namespace tarn::database::sessions
