#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/json/json.hpp"
#include "platform/sqlite/connection.hpp"
#include "temp_dir.hpp"

namespace tarn::testing {

// An application database prepared by app_db_prepare (schema and capture triggers) in a
// temporary folder, and small helpers to read and write it in tests.
class SyncTestDb {
public:
    SyncTestDb();

    const std::filesystem::path& file() const { return file_; }

    // A new connection with the options the sync commands use.
    platform::sqlite::Connection connect() const;

private:
    TempDir dir_;
    std::filesystem::path file_;
};

// Runs a script; a failure throws with the database's message.
void exec(platform::sqlite::Connection& connection, std::string_view sql);

// Every row of a query as a JSON array of objects (keys in name order).
Json rows(platform::sqlite::Connection& connection, std::string_view sql);

// The first column of the first row: text, integer or null.
Json scalar(platform::sqlite::Connection& connection, std::string_view sql);

// The rows of every table (sqlite_* left out) in a stable order, for before/after comparisons.
Json dump_tables(platform::sqlite::Connection& connection);

} // namespace tarn::testing
