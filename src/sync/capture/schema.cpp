/*
 * Creates the tables and settings that change capture works with and upgrades an older queue
 * table. Every change goes through `execute`, which prepares one statement and runs it to its end.
 * The set-up can be repeated, since existing tables, settings and columns are left alone.
 * `ensure_sync_tables` has to run before `ensure_sync_queue_columns`, which inspects the queue
 * table.
 */
#include "sync/capture/schema.hpp"

#include <array>
#include <set>
#include <string>

#include <fmt/format.h>

#include "platform/sqlite/row_reader.hpp"
#include "platform/text/ascii.hpp"
#include "platform/try.hpp"
#include "sync/sql/sql_value.hpp"

namespace tarn::sync::capture::schema {

namespace {

using platform::sqlite::Connection;

// The order matters: the index and the two settings need the tables created before them.
// `record_key` as primary key of the queue allows one pending change per record, and the triggers'
// ON CONFLICT clauses depend on it. DO NOTHING keeps a cursor or suspension flag that is already
// stored.
constexpr std::array<std::string_view, 7> kSyncTableStatements = {
    R"sql(CREATE TABLE IF NOT EXISTS sync_meta (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
))sql",
    R"sql(CREATE TABLE IF NOT EXISTS sync_row_state (
    record_key TEXT PRIMARY KEY,
    table_name TEXT NOT NULL,
    pk_json TEXT NOT NULL,
    row_version INTEGER NOT NULL DEFAULT 0,
    deleted INTEGER NOT NULL DEFAULT 0,
    changed_at TEXT NOT NULL
))sql",
    R"sql(CREATE TABLE IF NOT EXISTS sync_change_queue (
    record_key TEXT PRIMARY KEY,
    table_name TEXT NOT NULL,
    pk_json TEXT NOT NULL,
    op TEXT NOT NULL CHECK (op IN ('upsert', 'delete')),
    row_version INTEGER NOT NULL,
    changed_at TEXT NOT NULL,
    base_cursor INTEGER NOT NULL DEFAULT 0,
    row_json TEXT
))sql",
    R"sql(CREATE TABLE IF NOT EXISTS sync_objects (
    object_sha256 TEXT PRIMARY KEY,
    cursor INTEGER NOT NULL DEFAULT 0
))sql",
    "CREATE INDEX IF NOT EXISTS idx_sync_change_queue_changed_at ON "
    "sync_change_queue(changed_at, table_name)",
    "INSERT INTO sync_meta (key, value) VALUES ('capture_suspended', '0') "
    "ON CONFLICT(key) DO NOTHING",
    "INSERT INTO sync_meta (key, value) VALUES ('last_pulled_cursor', '0') "
    "ON CONFLICT(key) DO NOTHING",
};

Result<std::set<std::string>> queue_column_names(Connection& connection) {
    auto statement = connection.prepare("PRAGMA table_info(sync_change_queue)");
    if (!statement) {
        return fail(fmt::format("Failed to inspect sync queue columns: {}", statement.error()));
    }
    std::set<std::string> names;
    while (true) {
        auto row = statement->step();
        if (!row) {
            return fail(fmt::format("Failed to inspect sync queue columns: {}", row.error()));
        }
        if (!*row) {
            return names;
        }
        // Each row of `table_info` describes one column, with its position at index 0 and its name
        // at index 1.
        if (auto name = platform::sqlite::RowReader(*statement).text_at(1)) {
            names.insert(std::move(*name));
        }
    }
}

} // namespace

Status execute(Connection& connection, std::string_view sql) {
    auto statement = connection.prepare(platform::text::trim(sql));
    if (!statement) {
        return fail(
            fmt::format("Failed to execute sync infrastructure statement: {}", statement.error()));
    }
    // Preparing only compiles the SQL; the change happens when the statement is stepped.
    if (auto done = run_to_end(*statement); !done) {
        return fail(
            fmt::format("Failed to execute sync infrastructure statement: {}", done.error()));
    }
    return {};
}

Status ensure_sync_tables(Connection& connection) {
    for (auto sql : kSyncTableStatements) {
        TARN_CHECK(execute(connection, sql));
    }
    return {};
}

Status ensure_sync_queue_columns(Connection& connection) {
    TARN_TRY(names, queue_column_names(connection));
    // CREATE TABLE IF NOT EXISTS does not add columns to a table that is already there. SQLite
    // accepts a new NOT NULL column only with a non-null default, and entries already queued then
    // read as 0.
    if (!names.contains("base_cursor")) {
        TARN_CHECK(execute(connection, "ALTER TABLE sync_change_queue ADD COLUMN base_cursor "
                                       "INTEGER NOT NULL DEFAULT 0"));
    }
    // Without a default, entries queued earlier get NULL here, the same value a captured delete
    // stores.
    if (!names.contains("row_json")) {
        return execute(connection, "ALTER TABLE sync_change_queue ADD COLUMN row_json TEXT");
    }
    return {};
}

} // namespace tarn::sync::capture::schema
