#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.hpp"

// The JSON-RPC 2.0 messages the MCP client writes and the rules that pick the answer to one
// request out of whatever a server sends.
namespace tarn::mcp::client {

// Values from and to servers: objects keep their keys in ascending byte order.
using WireJson = nlohmann::json;

// A request, or a notification when it has no id.
struct JsonRpcRequest {
    std::optional<std::uint64_t> id;
    std::string method;
    std::optional<WireJson> params;
};

// Compact, keys in the order jsonrpc, id, method, params.
std::string write_request(const JsonRpcRequest& request);

// The answer to a request: its result, none when nothing addressed to it was found, or an error.
using MatchOutcome = Result<std::optional<WireJson>>;

MatchOutcome parse_matching_response(const WireJson& message, std::uint64_t id);
// One JSON body; nothing addressed to the request is an error.
Result<WireJson> parse_json_response(std::string_view body, std::uint64_t id);
// The data lines of one server-sent event.
MatchOutcome parse_sse_event(const std::vector<std::string>& data_lines, std::uint64_t id);
// A whole event-stream body; the first event that answers or fails decides.
Result<WireJson> parse_sse_response(std::string_view body, std::uint64_t id);

// Server text placed in an error (an error message, an error body) is cut to this size.
inline constexpr std::size_t kMaxServerTextBytes = 16u << 10;

// The text cut to kMaxServerTextBytes on a character boundary, with a note saying so.
std::string bounded_server_text(std::string_view text);

// One JSON value from a server, nested at most as deep as any outside JSON.
Result<WireJson> parse_wire_json(std::string_view text);

} // namespace tarn::mcp::client
