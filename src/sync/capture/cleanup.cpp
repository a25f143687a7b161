/*
 * Removes what change capture left behind for tables that are no longer synchronised. Stale table
 * names come from two sources, capture triggers on inactive tables and the table names recorded in
 * the state tables, and meet in one set. Triggers are dropped as they are found, the state rows
 * afterwards. No transaction is opened here, so the caller's transaction decides whether a partly
 * finished clean-up is kept.
 */
#include "sync/capture/cleanup.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "platform/sqlite/row_reader.hpp"
#include "platform/sqlite/values.hpp"
#include "platform/try.hpp"
#include "sync/capture/schema.hpp"
#include "sync/sql/sql_text.hpp"
#include "sync/sql/sql_value.hpp"

namespace tarn::sync::capture::cleanup {

namespace {

using platform::sqlite::Connection;
using sync::sql::SyncTableInfo;

// These names are never added to the stale set, so their rows in the state tables stay. A capture
// trigger found on one of them is still dropped if the table is not active.
constexpr std::array<std::string_view, 3> kInternalTables = {"sync_meta", "sync_row_state",
                                                             "sync_change_queue"};
// Queue first: nothing is queued for a record whose state is gone.
constexpr std::array<std::string_view, 2> kStateTables = {"sync_change_queue", "sync_row_state"};

bool is_internal(std::string_view table) {
    return std::ranges::find(kInternalTables, table) != kInternalTables.end();
}

struct CaptureTrigger {
    std::string name;
    std::string table;
};

// Collects the whole list before returning, so the query on `sqlite_master` is over by the time
// the caller starts dropping triggers and thereby changes that table.
Result<std::vector<CaptureTrigger>> list_capture_triggers(Connection& connection) {
    auto statement = connection.prepare(
        "SELECT name, tbl_name FROM sqlite_master WHERE type = 'trigger' AND "
        "(name LIKE 'sync_capture_insert_%' OR name LIKE 'sync_capture_update_%' "
        "OR name LIKE 'sync_capture_delete_%')");
    if (!statement) {
        return fail(fmt::format("Failed to inspect sync triggers: {}", statement.error()));
    }
    std::vector<CaptureTrigger> triggers;
    TARN_CHECK(platform::sqlite::for_each_row(
        *statement, "Failed to inspect sync triggers", [&]() -> Status {
            auto name = platform::sqlite::RowReader(*statement).text_at(0);
            if (!name) {
                return fail(fmt::format("Failed to decode sync trigger name: {}", name.error()));
            }
            auto table = platform::sqlite::RowReader(*statement).text_at(1);
            if (!table) {
                return fail(fmt::format("Failed to decode sync trigger table: {}", table.error()));
            }
            triggers.push_back({std::move(*name), std::move(*table)});
            return {};
        }));
    return triggers;
}

// Adds to the caller's set, so a name found in both state tables counts once. A table name cannot
// be a bound parameter in SQL, which is why `state_table` is formatted into the text; it comes
// from `kStateTables`.
Status collect_state_tables(Connection& connection, std::string_view state_table,
                            std::set<std::string>& names) {
    auto statement =
        connection.prepare(fmt::format("SELECT DISTINCT table_name FROM {}", state_table));
    if (!statement) {
        return fail(fmt::format("Failed to inspect {} tables: {}", state_table, statement.error()));
    }
    return platform::sqlite::for_each_row(
        *statement, fmt::format("Failed to inspect {} tables", state_table), [&]() -> Status {
            auto name = platform::sqlite::RowReader(*statement).text_at(0);
            if (!name) {
                return fail(
                    fmt::format("Failed to decode sync state table name: {}", name.error()));
            }
            names.insert(std::move(*name));
            return {};
        });
}

} // namespace

Status delete_sync_state_for_table(Connection& connection, std::string_view state_table,
                                   std::string_view table_name) {
    sync::sql::BoundSql query;
    // `state_table` becomes part of the SQL text and must be one of the fixed names, whereas
    // `table_name` goes in as a value and needs no quoting.
    query << fmt::format("DELETE FROM {} WHERE table_name = ", state_table);
    sync::sql::bind_json_value(query, Json(std::string(table_name)));
    if (auto done = platform::sqlite::run_bound(connection, query.sql, query.values); !done) {
        return fail(fmt::format("Failed to remove stale sync state for {} from {}: {}", table_name,
                                state_table, done.error()));
    }
    return {};
}

Status remove_obsolete_sync_artifacts(Connection& connection,
                                      const std::vector<SyncTableInfo>& active_tables) {
    std::set<std::string> active;
    for (const auto& table : active_tables) {
        active.insert(table.table_name);
    }

    TARN_TRY(triggers, list_capture_triggers(connection));
    std::set<std::string> stale;
    for (const auto& trigger : triggers) {
        // Triggers of active tables are left alone here; `recreate_triggers` replaces them later
        // in the set-up.
        if (active.contains(trigger.table)) {
            continue;
        }
        // The name was read from the database, so it is quoted to remain a single identifier
        // whatever characters it holds.
        auto drop = "DROP TRIGGER IF EXISTS " + sync::sql::quote_identifier(trigger.name);
        TARN_CHECK(schema::execute(connection, drop));
        if (!is_internal(trigger.table)) {
            stale.insert(trigger.table);
        }
    }

    std::set<std::string> with_state;
    for (auto state_table : kStateTables) {
        TARN_CHECK(collect_state_tables(connection, state_table, with_state));
    }
    // This catches tables whose triggers are already gone: SQLite drops a table's triggers along
    // with the table, but its rows in the state tables remain. With `a` active and `a`, `b` and
    // `sync_meta` recorded, only `b` is added.
    for (const auto& name : with_state) {
        if (!active.contains(name) && !is_internal(name)) {
            stale.insert(name);
        }
    }

    // Two stale tables lead to four deletes, for each table the queue first and then the row
    // state. A table without such rows simply matches nothing.
    for (const auto& table : stale) {
        for (auto state_table : kStateTables) {
            TARN_CHECK(delete_sync_state_for_table(connection, state_table, table));
        }
    }
    return {};
}

} // namespace tarn::sync::capture::cleanup
