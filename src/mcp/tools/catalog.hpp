#pragma once

#include <string>

#include "platform/json/json.hpp"

// The fixed catalog of the local MCP server's 29 tools, as tools/list advertises it.
namespace tarn::mcp::tools {

// {"tools": [...]}: agents, channels, saved data, set-up; every object with sorted keys.
Json get_tools();
// get_tools() as compact JSON text, written once: the catalog never changes.
const std::string& get_tools_text();

// Each group's definitions, in catalog order.
Json agent_tool_definitions();
Json channel_tool_definitions();
Json data_tool_definitions();
Json setup_tool_definitions();

} // namespace tarn::mcp::tools
