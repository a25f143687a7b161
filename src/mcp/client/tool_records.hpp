#pragma once

#include <optional>
#include <string>
#include <vector>

#include "mcp/client/rpc.hpp"
#include "platform/json/json.hpp"
#include "platform/result.hpp"

// The tool records of outside servers: read with the servers' camelCase keys (or the snake_case
// ones), written to the interface in snake_case.
namespace tarn::mcp::client {

// A server that lists more tools than this is refused at connect.
inline constexpr std::size_t kMaxToolsPerServer = 1000;
// A listed tool is left out when its name is empty, longer than this or holds a hidden
// character, or when its input schema is written longer than this; its description is cut to
// this, an ellipsis included.
inline constexpr std::size_t kMaxToolNameBytes = 128;
inline constexpr std::size_t kMaxToolSchemaBytes = 64u << 10;
inline constexpr std::size_t kMaxToolDescriptionBytes = 8u << 10;

struct McpToolDef {
    std::string name;
    std::string description;
    WireJson input_schema;
};

struct McpToolResult {
    std::vector<WireJson> content;
    bool is_error = false;
    std::optional<WireJson> structured_content;
};

// The tools of a listing fit to offer, and how many others it had.
struct McpToolListing {
    std::vector<McpToolDef> tools;
    std::size_t left_out = 0;
};

// An object, or the array [name, description, input_schema]; the description cut.
Result<McpToolDef> read_tool_def(const WireJson& value);
// Reads as a whole: one unreadable entry makes the list unreadable. Tools that read but have a
// name or schema past the limits above are left out and counted.
Result<McpToolListing> read_tool_list(const WireJson& value);
// An object, or the array [content, is_error, structured_content].
Result<McpToolResult> read_tool_result(const WireJson& value);

// {"name", "description", "input_schema"}.
Json write_tool_def(const McpToolDef& tool);
// {"content", "is_error", "structured_content"}, null for no structured content.
Json write_tool_result(const McpToolResult& result);

// What a call answers when the server's answer carried no result.
McpToolResult no_result_substitute();

} // namespace tarn::mcp::client
