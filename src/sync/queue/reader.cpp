/*
 * Turns the oldest entries of the change queue into payload records. get_queued_changes loads the
 * table descriptions, fetches one page of raw rows and passes them through build_record, which
 * checks the fields and finds the row content. An upsert takes the row stored in the queue or,
 * failing that, the current row of its table; a delete carries no row. Some entries are left out
 * without an error, whereas the first failure ends the read. Nothing is removed from the queue
 * here.
 */
#include "sync/queue/reader.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "platform/sqlite/row_reader.hpp"
#include "platform/sqlite/values.hpp"
#include "platform/try.hpp"
#include "sync/queue/json_map.hpp"
#include "sync/sanitize.hpp"
#include "sync/sql/schema.hpp"
#include "sync/sql/sql_text.hpp"
#include "sync/sql/sql_value.hpp"

namespace tarn::sync::queue {

namespace {

using platform::sqlite::Connection;
using sql::SyncTableInfo;
// One queue row as fetched; reading errors are kept for the moment the row is processed.
struct QueuedRow {
    Result<std::string> record_key;
    Result<std::string> table_name;
    Result<std::string> pk_json;
    Result<std::string> op;
    std::int64_t row_version = 0;
    Result<std::string> changed_at;
    std::optional<std::string> row_json;
};

Result<std::vector<QueuedRow>> fetch_page(Connection& connection, std::int64_t limit) {
    sql::BoundSql query;
    // The times compare as text, which gives time order as long as they share one fixed-width UTC
    // format; the table name settles equal times.
    query << "SELECT record_key, table_name, pk_json, op, row_version, changed_at, row_json\n"
             "FROM sync_change_queue\n"
             "ORDER BY changed_at ASC, table_name ASC\n"
             "LIMIT ";
    // SQLite reads a negative LIMIT as no limit at all, so -1 becomes 0 here and yields an empty
    // page rather than the whole queue.
    sql::bind_json_value(query, Json(std::max<std::int64_t>(limit, 0)));
    auto statement = platform::sqlite::prepare_bound(connection, query.sql, query.values);
    if (!statement) {
        return fail(fmt::format("Failed to load queued sync changes: {}", statement.error()));
    }
    std::vector<QueuedRow> rows;
    while (true) {
        auto row = statement->step();
        if (!row) {
            return fail(fmt::format("Failed to load queued sync changes: {}", row.error()));
        }
        // The page is complete before an entry is processed, so this statement is gone by the time
        // load_current_row queries the same connection.
        if (!*row) {
            return rows;
        }
        const platform::sqlite::RowReader reader(*statement);
        // Text columns keep their Result, so a bad value does not matter until build_record
        // reaches it. The version falls back to 0, and an unreadable row_json counts as absent.
        rows.push_back({
            .record_key = reader.text_at(0),
            .table_name = reader.text_at(1),
            .pk_json = reader.text_at(2),
            .op = reader.text_at(3),
            .row_version = reader.integer_at(4).value_or(0),
            .changed_at = reader.text_at(5),
            .row_json = reader.optional_text_at(6).value_or(std::nullopt),
        });
    }
}

// The table's row under `pk` with every column; none when it no longer exists.
Result<std::optional<SyncRow>> load_current_row(Connection& connection, const SyncTableInfo& table,
                                                const SyncRow& pk) {
    sql::BoundSql query;
    // SQLite builds the row as one JSON text, so a single column is fetched whatever the table's
    // shape. The table name is quoted because identifiers cannot be bound as parameters.
    query << "SELECT " << sql::build_json_object_expression(table.columns) << " AS row_json FROM "
          << sql::quote_identifier(table.table_name) << " WHERE ";
    sql::append_pk_condition(query, table.pk_columns, pk);
    query << " LIMIT 1";

    auto statement = platform::sqlite::prepare_bound(connection, query.sql, query.values);
    if (!statement) {
        return fail(fmt::format("Failed to load current sync row from {}: {}", table.table_name,
                                statement.error()));
    }
    auto row = statement->step();
    if (!row) {
        return fail(fmt::format("Failed to load current sync row from {}: {}", table.table_name,
                                row.error()));
    }
    if (!*row) {
        return std::optional<SyncRow>();
    }
    auto text = platform::sqlite::RowReader(*statement).text_at(0);
    if (!text) {
        return fail(fmt::format("Failed to decode current sync row for {}: {}", table.table_name,
                                text.error()));
    }
    TARN_TRY(parsed, parse_json_map(*text, fmt::format("current row for {}", table.table_name)));
    return std::optional<SyncRow>(std::move(parsed));
}

// None when the entry is left out of this read.
Result<std::optional<SyncRecordChangePayload>>
build_record(Connection& connection, const sql::SyncTableMap& tables, QueuedRow& queued) {
    if (!queued.record_key) {
        return fail(fmt::format("Missing queued record key: {}", queued.record_key.error()));
    }
    const std::string& key = *queued.record_key;
    if (!queued.table_name) {
        return fail(
            fmt::format("Missing queued table name for {}: {}", key, queued.table_name.error()));
    }
    auto table = tables.find(*queued.table_name);
    // An entry for a table that is not in the map is left out rather than failed. This comes
    // before the primary key, operation and time checks, so damage in those fields goes unreported
    // for such an entry.
    if (table == tables.end()) {
        return std::optional<SyncRecordChangePayload>();
    }
    if (!queued.pk_json) {
        return fail(
            fmt::format("Missing queued primary key for {}: {}", key, queued.pk_json.error()));
    }
    TARN_TRY(pk, parse_json_map(*queued.pk_json, fmt::format("primary key for {}", key)));
    if (!queued.op) {
        return fail(fmt::format("Missing queued operation for {}: {}", key, queued.op.error()));
    }
    SyncChangeOperation op;
    if (*queued.op == "upsert") {
        op = SyncChangeOperation::Upsert;
    } else if (*queued.op == "delete") {
        op = SyncChangeOperation::Delete;
    } else {
        return fail(
            fmt::format("Queued sync row {} has unsupported operation '{}'.", key, *queued.op));
    }
    if (!queued.changed_at) {
        return fail(
            fmt::format("Missing queued changed_at for {}: {}", key, queued.changed_at.error()));
    }

    std::optional<SyncRow> row;
    if (op == SyncChangeOperation::Upsert) {
        // A stored row wins over the live one, which may have changed since the entry was queued.
        if (queued.row_json) {
            TARN_TRY(stored,
                     parse_json_map(*queued.row_json, fmt::format("queued row for {}", key)));
            row = std::move(stored);
        } else {
            TARN_TRY(current, load_current_row(connection, *table->second, pk));
            // The row no longer exists in its table, so this upsert has no content and is left
            // out.
            if (!current) {
                return std::optional<SyncRecordChangePayload>();
            }
            row = std::move(*current);
        }
        // Both sources pass through the same step, and the table name is read here before it is
        // moved into the record below.
        row = sanitize_sync_row(*queued.table_name, *row);
    }
    // The fields are moved out of queued, so key, which refers to its record_key, must not be used
    // after this point.
    return std::optional<SyncRecordChangePayload>(SyncRecordChangePayload{
        .record_key = std::move(*queued.record_key),
        .table = std::move(*queued.table_name),
        .pk = std::move(pk),
        .op = op,
        .row_version = queued.row_version,
        .changed_at = std::move(*queued.changed_at),
        .row = std::move(row),
    });
}

} // namespace

Result<std::vector<SyncRecordChangePayload>> get_queued_changes(Connection& connection,
                                                                std::int64_t limit) {
    TARN_TRY(tables, sql::load_sync_table_info(connection));
    const auto table_map = sql::index_sync_tables(tables);
    TARN_TRY(page, fetch_page(connection, limit));
    std::vector<SyncRecordChangePayload> records;
    for (auto& queued : page) {
        TARN_TRY(record, build_record(connection, table_map, queued));
        // Left-out entries still count against the limit: 100 fetched entries of which 3 are left
        // out give 97 records. A short or empty result therefore does not prove that the queue is
        // drained.
        if (record) {
            records.push_back(std::move(*record));
        }
    }
    return records;
}

} // namespace tarn::sync::queue
