#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "platform/sqlite/connection.hpp"
#include "sync/sql/schema.hpp"

namespace tarn::sync::capture::triggers {

// json_object('id', NEW."id", …) over `pk_columns`, in key order.
std::string build_pk_json_expression(std::string_view prefix,
                                     std::span<const std::string> pk_columns);
// The same shape over the row's columns.
std::string build_row_json_expression(std::string_view prefix,
                                      std::span<const std::string> columns);
// 'table|' || <pk JSON>: the record key as the triggers write it.
std::string build_record_key_expression(std::string_view table_name, std::string_view prefix,
                                        std::span<const std::string> pk_columns);
// OLD."c" IS NOT NEW."c" over the portable non-key columns, joined by OR; "0" when none.
std::string build_portable_update_condition(const sync::sql::SyncTableInfo& table);
// The `sync_row_state` upsert of one captured change.
std::string build_upsert_state(std::string_view table_name, std::string_view record_key,
                               std::string_view pk_json, int deleted);
// The `sync_change_queue` upsert of one captured change; NULL row when `row_json` is none.
std::string build_upsert_queue(std::string_view table_name, std::string_view record_key,
                               std::string_view pk_json, std::string_view op,
                               std::optional<std::string_view> row_json);

// The statements that replace a table's three capture triggers: three DROP TRIGGER IF EXISTS
// (insert, update, delete) followed by the three CREATE TRIGGER in the same order.
std::array<std::string, 6> build_capture_trigger_statements(const sync::sql::SyncTableInfo& table);

// Drops and recreates the capture triggers of every table in `tables`, in list order.
Status recreate_triggers(platform::sqlite::Connection& connection,
                         const std::vector<sync::sql::SyncTableInfo>& tables);

} // namespace tarn::sync::capture::triggers
