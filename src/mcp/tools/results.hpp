#pragma once

#include <string>
#include <string_view>

#include "platform/json/json.hpp"

// The one shape of an MCP tool result: a single text item, and `isError` true on failure only.
namespace tarn::mcp::tools {

Json ok_text(std::string text);
Json err_text(std::string_view text);

// ok_text of the value as JSON indented by two spaces, every object's keys in ascending byte
// order (values built member by member and values read from JSON text).
Json ok_json(Json value);
// The same, keeping the key order of records written with their declared fields.
Json ok_record_json(const Json& written_record);

// A copy whose objects, at every depth, list their keys in ascending byte order.
Json sorted_keys(const Json& value);

} // namespace tarn::mcp::tools
