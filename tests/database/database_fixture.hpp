#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sqlite/connection.hpp"

// Helpers for tests on real database files. They throw on any SQLite failure, which the test
// framework reports as a failure of the running test.
namespace tarn::database::testing {

using platform::sqlite::Connection;

using Row = std::vector<std::string>;

// The options app_db_prepare opens with: WAL, foreign keys on, 10 s busy timeout.
Connection open_database(const std::filesystem::path& file);

void exec(Connection& connection, std::string_view sql);

// Every row, each value as text ("NULL" for a null value).
std::vector<Row> query_rows(Connection& connection, std::string_view sql);
std::int64_t query_int(Connection& connection, std::string_view sql);

// Every entry of sqlite_schema as (type, name, table, sql), ordered by name.
std::vector<Row> schema_entries(Connection& connection);
// Names of the tables, views and triggers that are not SQLite's own, ordered.
std::vector<std::string> object_names(Connection& connection, std::string_view type);
// PRAGMA table_info of every table, ordered by table name.
std::vector<Row> column_layout(Connection& connection);

std::vector<std::int64_t> recorded_versions(Connection& connection);

// first, first + 1, ..., last.
std::vector<std::int64_t> version_range(std::int64_t first, std::int64_t last);
// The versions a fresh install records: 1 to 78 without 27 and 51.
std::vector<std::int64_t> fresh_install_versions();

// A file as the legacy chain leaves it at version 68, with some jobs, bots and conversations.
void create_version_68_database(const std::filesystem::path& file);
// Applies the statement migrations up to and including `version` to a version-68 file.
void migrate_up_to(Connection& connection, std::int64_t version);

} // namespace tarn::database::testing
