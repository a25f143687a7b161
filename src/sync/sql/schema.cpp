#include "sync/sql/schema.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "platform/sqlite/row_reader.hpp"
#include "platform/try.hpp"
#include "sync/sql/sql_text.hpp"
#include "sync/sql/synced_tables.hpp"

namespace tarn::sync::sql {

namespace {

using platform::sqlite::Connection;

// The position is the 1-based place within the primary key, or 0 for a column outside it.
struct ColumnEntry {
    std::int64_t key_position;
    std::string name;
};

Result<std::vector<std::string>> list_synced_table_names(Connection& connection) {
    auto statement = connection.prepare(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
        "ORDER BY name ASC");
    if (!statement) {
        return fail(fmt::format("Failed to list sync tables: {}", statement.error()));
    }
    std::vector<std::string> names;
    while (true) {
        auto row = statement->step();
        if (!row) {
            return fail(fmt::format("Failed to list sync tables: {}", row.error()));
        }
        if (!*row) {
            return names;
        }
        auto name = platform::sqlite::RowReader(*statement).text_at(0);
        if (!name) {
            return fail(fmt::format("Failed to decode sync table name: {}", name.error()));
        }
        // The database may hold tables that stay on the device; they are skipped here, before
        // their columns are inspected.
        if (is_syncable_table(*name)) {
            names.push_back(std::move(*name));
        }
    }
}

Result<std::vector<ColumnEntry>> read_table_columns(Connection& connection,
                                                    const std::string& table_name) {
    auto statement =
        connection.prepare(fmt::format("PRAGMA table_info({})", quote_identifier(table_name)));
    if (!statement) {
        return fail(
            fmt::format("Failed to inspect sync table {}: {}", table_name, statement.error()));
    }
    // table_info answers cid, name, type, notnull, dflt_value and pk, which puts the name at 1 and
    // the key position at 5.
    const int name_index = 1;
    const int pk_index = 5;
    std::vector<ColumnEntry> entries;
    while (true) {
        auto row = statement->step();
        if (!row) {
            return fail(
                fmt::format("Failed to inspect sync table {}: {}", table_name, row.error()));
        }
        if (!*row) {
            return entries;
        }
        auto name = platform::sqlite::RowReader(*statement).text_at(name_index);
        if (!name) {
            return fail(fmt::format("Missing column name for {}: {}", table_name, name.error()));
        }
        auto position = platform::sqlite::RowReader(*statement).integer_at(pk_index);
        entries.push_back({position.value_or(0), std::move(*name)});
    }
}

// None when the table has no key column: such a table is not synchronised.
std::optional<SyncTableInfo> describe_table(std::string table_name,
                                            std::vector<ColumnEntry> entries) {
    // Sorting by name makes the lists independent of the order in which the columns were declared.
    // For columns c, a, b with PRIMARY KEY (b, a) the entries become a (2), b (1), c (0); the
    // result is columns a, b, c, key columns b, a and non-key column c.
    std::ranges::stable_sort(entries, {}, &ColumnEntry::name);
    std::vector<ColumnEntry> keys;
    std::ranges::copy_if(entries, std::back_inserter(keys),
                         [](const ColumnEntry& entry) { return entry.key_position > 0; });
    if (keys.empty()) {
        return std::nullopt;
    }
    // The copies arrive in name order, so they need their own sort to regain the declared key
    // order.
    std::ranges::stable_sort(keys, {}, &ColumnEntry::key_position);

    SyncTableInfo info;
    info.table_name = std::move(table_name);
    for (const auto& key : keys) {
        info.pk_columns.push_back(key.name);
    }
    // The name is copied into the non-key list before it is moved into the full list; the other
    // way round would store an empty or unspecified name.
    for (auto& entry : entries) {
        if (entry.key_position <= 0) {
            info.non_pk_columns.push_back(entry.name);
        }
        info.columns.push_back(std::move(entry.name));
    }
    return info;
}

} // namespace

Result<std::vector<SyncTableInfo>> load_sync_table_info(Connection& connection) {
    TARN_TRY(names, list_synced_table_names(connection));
    std::vector<SyncTableInfo> tables;
    for (auto& name : names) {
        TARN_TRY(entries, read_table_columns(connection, name));
        if (auto info = describe_table(std::move(name), std::move(entries))) {
            tables.push_back(std::move(*info));
        }
    }
    return tables;
}

SyncTableMap index_sync_tables(const std::vector<SyncTableInfo>& tables) {
    SyncTableMap map;
    for (const auto& table : tables) {
        // The stored address becomes invalid when the vector is destroyed or reallocates, so the
        // caller must not add tables while using the map. With a repeated name the first entry
        // wins.
        map.emplace(table.table_name, &table);
    }
    return map;
}

} // namespace tarn::sync::sql
