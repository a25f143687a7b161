#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/result.hpp"
#include "platform/sqlite/connection.hpp"

namespace tarn::sync::sql {

// One synchronised table as found in the open database.
struct SyncTableInfo {
    std::string table_name;
    // Every column, ascending by bytes.
    std::vector<std::string> columns;
    // The primary-key columns in key order; never empty.
    std::vector<std::string> pk_columns;
    // `columns` without the key columns, in name order.
    std::vector<std::string> non_pk_columns;
};

using SyncTableMap = std::unordered_map<std::string, const SyncTableInfo*>;

// The synchronised tables present in the database that have a primary key, ascending by name.
// Only reads, inside whatever transaction the caller holds. Errors: "Failed to list sync tables:
// {}", "Failed to decode sync table name: {}", "Failed to inspect sync table {}: {}", "Missing
// column name for {}: {}".
Result<std::vector<SyncTableInfo>> load_sync_table_info(platform::sqlite::Connection& connection);

// Looks the entries of `tables` up by name; the map points into `tables`.
SyncTableMap index_sync_tables(const std::vector<SyncTableInfo>& tables);

} // namespace tarn::sync::sql
