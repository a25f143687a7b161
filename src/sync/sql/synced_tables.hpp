#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarn::sync::sql {

// Whether the rows of `table_name` travel between devices.
bool is_syncable_table(std::string_view table_name);

// The columns of `table_name` that describe only this device; empty for most tables.
std::span<const std::string_view> nonportable_sync_columns(std::string_view table_name);
bool is_portable_column(std::string_view table_name, std::string_view column);

// `columns` without the table's non-portable ones, order kept.
std::vector<std::string> portable_columns(std::string_view table_name,
                                          std::span<const std::string> columns);

} // namespace tarn::sync::sql
