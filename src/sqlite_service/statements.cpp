#include "sqlite_service/statements.hpp"

#include <fmt/format.h>

#include "sqlite_service/rows.hpp"
#include "sqlite_service/values.hpp"

namespace tarn::sqlite_service {

using platform::sqlite::Connection;
using platform::sqlite::Statement;

namespace {

Status run_to_end(Statement& statement) {
    while (true) {
        auto row = statement.step();
        if (!row) {
            return fail(std::move(row.error()));
        }
        if (!*row) {
            return {};
        }
    }
}

Result<Statement> prepare_bound(Connection& connection, std::string_view sql,
                                std::span<const Json> values) {
    auto statement = connection.prepare(sql);
    if (!statement) {
        return statement;
    }
    if (auto bound = bind_values(*statement, values); !bound) {
        return fail(std::move(bound.error()));
    }
    return statement;
}

Result<ExecuteOutcome> execute_bound(Connection& connection, std::string_view sql,
                                     std::span<const Json> values) {
    auto statement = prepare_bound(connection, sql, values);
    if (!statement) {
        return fail(std::move(statement.error()));
    }
    if (auto done = run_to_end(*statement); !done) {
        return fail(std::move(done.error()));
    }
    return ExecuteOutcome{connection.changes(), connection.last_insert_rowid()};
}

Result<ExecuteOutcome> execute_script(Connection& connection, std::string_view sql) {
    ExecuteOutcome outcome;
    while (true) {
        auto statement = connection.prepare_first(sql);
        if (!statement) {
            return fail(std::move(statement.error()));
        }
        if (!*statement) {
            break;
        }
        if (auto done = run_to_end(**statement); !done) {
            return fail(std::move(done.error()));
        }
        outcome.rows_affected += connection.changes();
    }
    outcome.last_insert_id = connection.last_insert_rowid();
    return outcome;
}

}  // namespace

Result<Json> select_sql(Connection& connection, std::string_view sql,
                        std::span<const Json> values) {
    auto statement = prepare_bound(connection, sql, values);
    if (!statement) {
        return fail(fmt::format("Failed to select SQLite rows: {}", statement.error()));
    }
    RowConverter converter(*statement);
    Json rows = Json::array();
    auto& elements = rows.get_ref<Json::array_t&>();
    // A conversion failure is reported only after the query has run to its end, since a failure
    // of the query itself comes first.
    std::optional<std::string> conversion_error;
    while (true) {
        auto row = statement->step();
        if (!row) {
            return fail(fmt::format("Failed to select SQLite rows: {}", row.error()));
        }
        if (!*row) {
            break;
        }
        if (conversion_error) {
            continue;
        }
        auto converted = converter.convert(*statement);
        if (converted) {
            elements.push_back(std::move(*converted));
        } else {
            conversion_error = std::move(converted.error());
        }
    }
    if (conversion_error) {
        return fail(std::move(*conversion_error));
    }
    return rows;
}

Result<ExecuteOutcome> execute_sql(Connection& connection, std::string_view sql,
                                   std::span<const Json> values) {
    auto outcome = values.empty() ? execute_script(connection, sql)
                                  : execute_bound(connection, sql, values);
    if (!outcome) {
        return fail(fmt::format("Failed to execute SQLite statement: {}", outcome.error()));
    }
    return outcome;
}

}  // namespace tarn::sqlite_service
