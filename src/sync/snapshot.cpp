/*
 * Turns the current contents of the synchronised tables into a list of upsert records. The table
 * descriptions are loaded first, then a transaction is opened, one timestamp is read, and the
 * tables are queried one after another into a shared vector. SQLite itself builds the key and the
 * row as JSON text, which is parsed here and sanitised before it is stored. The first error ends
 * the run, rolls the transaction back and discards the records gathered so far.
 */
#include "sync/snapshot.hpp"

#include <string>

#include <fmt/format.h>

#include "platform/sqlite/row_reader.hpp"
#include "platform/try.hpp"
#include "sync/clock.hpp"
#include "sync/queue/json_map.hpp"
#include "sync/sanitize.hpp"
#include "sync/sql/schema.hpp"
#include "sync/sql/sql_text.hpp"

namespace tarn::sync {

namespace {

using platform::sqlite::Connection;
using sql::SyncTableInfo;
Status collect_table(Connection& connection, const SyncTableInfo& table,
                     const std::string& changed_at, std::vector<SyncRecordChangePayload>& records) {
    // For a table t with columns a and id and key id this gives SELECT json_object('id', "id") AS
    // pk_json, json_object('a', "a", 'id', "id") AS row_json FROM "t" ORDER BY "id".
    const std::string sql = fmt::format("SELECT {} AS pk_json, {} AS row_json FROM {} ORDER BY {}",
                                        sql::build_json_object_expression(table.pk_columns),
                                        sql::build_json_object_expression(table.columns),
                                        sql::quote_identifier(table.table_name),
                                        sql::join_quoted_identifiers(table.pk_columns, ", "));
    auto statement = connection.prepare(sql);
    if (!statement) {
        return fail(fmt::format("Failed to collect snapshot rows for {}: {}", table.table_name,
                                statement.error()));
    }
    struct Texts {
        Result<std::string> pk_json;
        Result<std::string> row_json;
    };
    // All rows are fetched before any is decoded, so a failing step is reported ahead of a bad
    // value in an earlier row. The read results are kept unopened until then.
    std::vector<Texts> fetched;
    while (true) {
        auto row = statement->step();
        if (!row) {
            return fail(fmt::format("Failed to collect snapshot rows for {}: {}", table.table_name,
                                    row.error()));
        }
        if (!*row) {
            break;
        }
        fetched.push_back({platform::sqlite::RowReader(*statement).text_at(0),
                           platform::sqlite::RowReader(*statement).text_at(1)});
    }
    for (auto& texts : fetched) {
        if (!texts.pk_json) {
            return fail(fmt::format("Failed to decode snapshot primary key for {}: {}",
                                    table.table_name, texts.pk_json.error()));
        }
        if (!texts.row_json) {
            return fail(fmt::format("Failed to decode snapshot row for {}: {}", table.table_name,
                                    texts.row_json.error()));
        }
        TARN_TRY(pk,
                 queue::parse_json_map(
                     *texts.pk_json, fmt::format("snapshot primary key for {}", table.table_name)));
        TARN_TRY(row, queue::parse_json_map(*texts.row_json,
                                            fmt::format("snapshot row for {}", table.table_name)));
        // The record key uses the JSON text exactly as SQLite wrote it, not the parsed map, for
        // example bots|{"id":"b1"} for a key column id. The row map includes the key columns too,
        // because the column list does.
        records.push_back(SyncRecordChangePayload{
            .record_key = fmt::format("{}|{}", table.table_name, *texts.pk_json),
            .table = table.table_name,
            .pk = std::move(pk),
            .op = SyncChangeOperation::Upsert,
            .row_version = 1,
            .changed_at = changed_at,
            .row = sanitize_sync_row(table.table_name, row),
        });
    }
    return {};
}

Result<std::vector<SyncRecordChangePayload>>
collect_in_transaction(Connection& connection, const std::vector<SyncTableInfo>& tables) {
    // Read once before the loop, so records of different tables carry the same time.
    TARN_TRY(changed_at, database_time(connection, "snapshot"));
    std::vector<SyncRecordChangePayload> records;
    for (const auto& table : tables) {
        TARN_CHECK(collect_table(connection, table, changed_at, records));
    }
    return records;
}

} // namespace

Result<std::vector<SyncRecordChangePayload>> collect_snapshot_changes(Connection& connection) {
    TARN_TRY(tables, sql::load_sync_table_info(connection));
    // The transaction makes the SELECTs of all tables see one state of the database. SQLite
    // refuses a nested BEGIN, so the caller must not already hold a transaction on this
    // connection.
    if (auto begun = connection.execute_script("BEGIN"); !begun) {
        return fail(fmt::format("Failed to begin sync snapshot transaction: {}", begun.error()));
    }
    auto records = collect_in_transaction(connection, tables);
    // The result of the rollback is ignored so that the caller gets the error that caused it.
    if (!records) {
        (void)connection.execute_script("ROLLBACK");
        return records;
    }
    // A failed COMMIT can leave the transaction open; the rollback below ends it so that a later
    // BEGIN is not refused.
    if (auto committed = connection.execute_script("COMMIT"); !committed) {
        (void)connection.execute_script("ROLLBACK");
        return fail(
            fmt::format("Failed to commit sync snapshot transaction: {}", committed.error()));
    }
    return records;
}

} // namespace tarn::sync
