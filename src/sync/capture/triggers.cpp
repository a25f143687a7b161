/*
 * Builds the SQL of three capture triggers per synchronised table and installs them. When a
 * trigger fires, it first raises the record's version in `sync_row_state` and then writes the
 * pending change, with that version, to `sync_change_queue`. The builders pass record keys and
 * JSON around as SQL expressions, not values, so these arguments go into the text unquoted. The
 * guard is evaluated at each row change, so capture can be suspended through `sync_meta` without
 * dropping a trigger.
 */
#include "sync/capture/triggers.hpp"

#include <fmt/format.h>

#include "platform/try.hpp"
#include "sync/capture/schema.hpp"
#include "sync/sql/sql_text.hpp"
#include "sync/sql/synced_tables.hpp"

namespace tarn::sync::capture::triggers {

namespace {

using sql::quote_identifier;
using sql::quote_text_literal;
using sql::SyncTableInfo;

// Capture is off only while the setting is exactly '1'. COALESCE covers a missing setting: NULL <>
// '1' yields NULL, and the trigger would not fire.
constexpr std::string_view kCaptureGuard =
    "COALESCE((SELECT value FROM sync_meta WHERE key = 'capture_suspended'), '0') <> '1'";
// UTC with milliseconds in a fixed-width form, so sorting the text also sorts by time.
constexpr std::string_view kNow = "strftime('%Y-%m-%dT%H:%M:%fZ', 'now')";

// `state` must come before `queue`, because the queue statement reads back the row version that
// the state statement has just written.
std::string create_trigger(std::string_view name, std::string_view event, std::string_view table,
                           std::string_view when, std::string_view state, std::string_view queue) {
    return fmt::format("CREATE TRIGGER {}\nAFTER {} ON {}\nWHEN {}\nBEGIN\n{};\n{};\nEND", name,
                       event, table, when, state, queue);
}

} // namespace

std::string build_pk_json_expression(std::string_view prefix,
                                     std::span<const std::string> pk_columns) {
    return sync::sql::build_prefixed_json_object_expression(prefix, pk_columns);
}

std::string build_row_json_expression(std::string_view prefix,
                                      std::span<const std::string> columns) {
    return sync::sql::build_prefixed_json_object_expression(prefix, columns);
}

// For a table `notes` with the integer key `id` = 7 the expression yields notes|{"id":7}. The
// order of `pk_columns` is part of the key, so a different order would name a different record.
std::string build_record_key_expression(std::string_view table_name, std::string_view prefix,
                                        std::span<const std::string> pk_columns) {
    return fmt::format("{} || {}", quote_text_literal(fmt::format("{}|", table_name)),
                       build_pk_json_expression(prefix, pk_columns));
}

std::string build_portable_update_condition(const SyncTableInfo& table) {
    std::string condition;
    for (const auto& column : sync::sql::portable_columns(table.table_name, table.non_pk_columns)) {
        if (!condition.empty()) {
            condition += " OR ";
        }
        // IS NOT treats NULL as an ordinary value: NULL to 'x' counts as a change, NULL to NULL
        // does not. With <> the first case would yield NULL and be missed.
        condition += fmt::format("OLD.{0} IS NOT NEW.{0}", quote_identifier(column));
    }
    // "0" is false in SQL, so a table without portable non-key columns captures no updates.
    return condition.empty() ? "0" : condition;
}

// The first change stores version 1 and each later one adds 1, so insert, update and delete give
// 1, 2 and 3. The state row survives the delete with `deleted` = 1; inserting the same key again
// continues with 4 and clears the flag.
std::string build_upsert_state(std::string_view table_name, std::string_view record_key,
                               std::string_view pk_json, int deleted) {
    return fmt::format(
        "INSERT INTO sync_row_state (record_key, table_name, pk_json, row_version, deleted, "
        "changed_at)\nVALUES ({}, {}, {}, 1, {}, {})\n"
        "ON CONFLICT(record_key) DO UPDATE SET pk_json = excluded.pk_json, "
        "row_version = sync_row_state.row_version + 1, deleted = {}, "
        "changed_at = excluded.changed_at",
        record_key, quote_text_literal(table_name), pk_json, deleted, kNow, deleted);
}

// A later change overwrites the record's pending entry. For a new record, an insert followed by a
// delete leaves one entry with op 'delete', version 2 and a NULL row. `sync_meta` stores the
// cursor as text, and the INTEGER column converts it, so '42' is kept as 42.
std::string build_upsert_queue(std::string_view table_name, std::string_view record_key,
                               std::string_view pk_json, std::string_view op,
                               std::optional<std::string_view> row_json) {
    return fmt::format(
        "INSERT INTO sync_change_queue (record_key, table_name, pk_json, op, row_version, "
        "changed_at, base_cursor, row_json)\nVALUES ({0}, {1}, {2}, {3}, "
        "COALESCE((SELECT row_version FROM sync_row_state WHERE record_key = {0}), 1), {4}, "
        "COALESCE((SELECT value FROM sync_meta WHERE key = 'last_pulled_cursor'), '0'), {5})\n"
        "ON CONFLICT(record_key) DO UPDATE SET pk_json = excluded.pk_json, op = excluded.op, "
        "row_version = excluded.row_version, changed_at = excluded.changed_at, "
        "base_cursor = excluded.base_cursor, row_json = excluded.row_json",
        record_key, quote_text_literal(table_name), pk_json, quote_text_literal(op), kNow,
        row_json.value_or("NULL"));
}

std::array<std::string, 6> build_capture_trigger_statements(const SyncTableInfo& table) {
    const std::string& name = table.table_name;
    const auto insert_name = quote_identifier("sync_capture_insert_" + name);
    const auto update_name = quote_identifier("sync_capture_update_" + name);
    const auto delete_name = quote_identifier("sync_capture_delete_" + name);
    const auto quoted_table = quote_identifier(name);

    const auto new_pk = build_pk_json_expression("NEW", table.pk_columns);
    const auto old_pk = build_pk_json_expression("OLD", table.pk_columns);
    const auto new_key = build_record_key_expression(name, "NEW", table.pk_columns);
    const auto old_key = build_record_key_expression(name, "OLD", table.pk_columns);
    // Uses the same `portable_columns` filter as the update condition, so a non-portable column
    // neither sets off an update capture nor appears in the queued row.
    const auto new_row =
        build_row_json_expression("NEW", sync::sql::portable_columns(name, table.columns));

    const auto upsert_state = build_upsert_state(name, new_key, new_pk, 0);
    const auto upsert_queue = build_upsert_queue(name, new_key, new_pk, "upsert", new_row);
    // A DELETE trigger has no NEW row in SQLite, so key and record key are taken from OLD.
    const auto delete_state = build_upsert_state(name, old_key, old_pk, 1);
    const auto delete_queue = build_upsert_queue(name, old_key, old_pk, "delete", std::nullopt);
    // The parentheses are needed because AND binds tighter than OR. Without them the guard would
    // cover only the first comparison, and changes to the other columns would be captured even
    // while suspended.
    const auto update_when =
        fmt::format("{} AND ({})", kCaptureGuard, build_portable_update_condition(table));

    // The drops come first because CREATE TRIGGER fails if the name exists. Replacing the triggers
    // also brings them in line with the table's current columns.
    return {
        "DROP TRIGGER IF EXISTS " + insert_name,
        "DROP TRIGGER IF EXISTS " + update_name,
        "DROP TRIGGER IF EXISTS " + delete_name,
        create_trigger(insert_name, "INSERT", quoted_table, kCaptureGuard, upsert_state,
                       upsert_queue),
        create_trigger(update_name, "UPDATE", quoted_table, update_when, upsert_state,
                       upsert_queue),
        create_trigger(delete_name, "DELETE", quoted_table, kCaptureGuard, delete_state,
                       delete_queue),
    };
}

// A failure part way can leave a table with its triggers dropped and not yet recreated. Run this
// inside a transaction, as `rebuild_sync_capture` does, so that a rollback restores them.
Status recreate_triggers(platform::sqlite::Connection& connection,
                         const std::vector<SyncTableInfo>& tables) {
    for (const auto& table : tables) {
        for (const auto& sql : build_capture_trigger_statements(table)) {
            TARN_CHECK(schema::execute(connection, sql));
        }
    }
    return {};
}

} // namespace tarn::sync::capture::triggers
