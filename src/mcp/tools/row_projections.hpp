#pragma once

#include "platform/json/json.hpp"
#include "platform/sqlite/row_reader.hpp"

// The objects of the saved-data tools, one per database row. Unreadable text columns give "",
// unreadable nullable ones null; keys come in ascending byte order.
namespace tarn::mcp::tools {

using platform::sqlite::RowReader;

Json shortcut_row_to_json(const RowReader& row);
Json conversation_row_to_json(const RowReader& row);

} // namespace tarn::mcp::tools
