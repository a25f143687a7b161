/*
 * Runs the small SQL steps that migrations are built from and keeps the record of applied versions
 * in `_migrations`. Each function prepares its own statement on the caller's connection and turns
 * a failure into an error text naming the work that failed. The functions that read or record
 * versions need the table, so ensure_migrations_table has to succeed before them. They open no
 * transaction of their own, so a write belongs to whatever transaction the caller has open.
 */
#include "database/migrations/steps.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include "platform/text/utf8.hpp"
#include "platform/try.hpp"

namespace tarn::database::migrations {

namespace {

// INTEGER PRIMARY KEY makes the version the row's unique key, which is the conflict that the
// INSERT OR IGNORE in record_migration_version relies on.
constexpr std::string_view migrations_table_sql = R"sql(CREATE TABLE IF NOT EXISTS _migrations (
    version INTEGER PRIMARY KEY,
    applied_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
))sql";

// LIKE's "_" matches any one character, so names such as "sqliteX..." are not counted either.
constexpr std::string_view objects_query = "SELECT name FROM sqlite_schema "
                                           "WHERE name NOT LIKE 'sqlite_%' "
                                           "AND name != '_migrations' "
                                           "AND type IN ('table', 'view', 'trigger') "
                                           "LIMIT 1";

const char* storage_class_name(int type) {
    switch (type) {
    case SQLITE_INTEGER:
        return "INTEGER";
    case SQLITE_FLOAT:
        return "REAL";
    case SQLITE_TEXT:
        return "TEXT";
    case SQLITE_BLOB:
        return "BLOB";
    default:
        return "NULL";
    }
}

auto version_read_failure(const std::string& cause) {
    return fail(fmt::format("Failed to read app database migration version: {}", cause));
}

}  // namespace

Status execute(Connection& connection, std::string_view sql) {
    const std::string_view statement_text = platform::text::trim_unicode_whitespace(sql);
    if (statement_text.empty()) {
        return {};
    }
    auto statement = connection.prepare(statement_text);
    // A failed prepare and a failed run end in the same Status, so both get the prefix below.
    Status done = statement ? run_to_end(*statement) : fail(std::move(statement.error()));
    if (!done) {
        return fail(fmt::format("Failed to execute app database statement: {}", done.error()));
    }
    return {};
}

Status ensure_migrations_table(Connection& connection) {
    return execute(connection, migrations_table_sql);
}

// On an empty table MAX gives NULL and COALESCE turns it into 0; with rows 1, 2 and 70 the answer
// is 70, whatever gaps lie below.
Result<std::int64_t> current_migration_version(Connection& connection) {
    auto statement =
        connection.prepare("SELECT COALESCE(MAX(version), 0) AS version FROM _migrations");
    if (!statement) {
        return version_read_failure(statement.error());
    }
    auto row = statement->step();
    if (!row) {
        return version_read_failure(row.error());
    }
    if (!*row) {
        return version_read_failure("the query returned no row");
    }
    // Checked before reading because column_int64 follows SQLite's conversions, which would turn a
    // text such as 'abc' into 0, the same answer as an empty table. IF NOT EXISTS keeps a table
    // that was declared differently, so the type is not a given.
    if (const int type = statement->column_type(0); type != SQLITE_INTEGER) {
        return fail(
            fmt::format("Failed to decode app database migration version: column version holds {}, "
                        "not INTEGER",
                        storage_class_name(type)));
    }
    return statement->column_int64(0);
}

Result<bool> database_has_objects(Connection& connection) {
    auto statement = connection.prepare(objects_query);
    if (!statement) {
        return fail(fmt::format("Failed to inspect app database objects: {}", statement.error()));
    }
    auto row = statement->step();
    if (!row) {
        return fail(fmt::format("Failed to inspect app database objects: {}", row.error()));
    }
    // The query's LIMIT 1 makes the step itself the answer: a row means at least one object, no
    // row means none. Indexes are not looked at.
    return *row;
}

Result<bool> migration_recorded(Connection& connection, std::int64_t version) {
    auto statement = connection.prepare("SELECT 1 FROM _migrations WHERE version = ?1");
    if (!statement) {
        return version_read_failure(statement.error());
    }
    if (auto bound = statement->bind_int64(1, version); !bound) {
        return version_read_failure(bound.error());
    }
    auto row = statement->step();
    if (!row) {
        return version_read_failure(row.error());
    }
    return *row;
}

Status record_migration_version(Connection& connection, std::int64_t version) {
    auto failure = [version](const std::string& cause) {
        return fail(fmt::format("Failed to record app database migration {}: {}", version, cause));
    };
    // For a version that already has its row this inserts nothing and still succeeds, so the first
    // applied_at stays.
    auto statement = connection.prepare("INSERT OR IGNORE INTO _migrations (version, applied_at) "
                                        "VALUES (?1, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))");
    if (!statement) {
        return failure(statement.error());
    }
    if (auto bound = statement->bind_int64(1, version); !bound) {
        return failure(bound.error());
    }
    if (auto done = run_to_end(*statement); !done) {
        return failure(done.error());
    }
    return {};
}

} // namespace tarn::database::migrations
