#pragma once

#include <optional>
#include <string>

#include "mcp/client/config.hpp"
#include "mcp/client/rpc.hpp"
#include "platform/result.hpp"

// The MCP handshake of the client: what it announces and how it judges the server's answer.
namespace tarn::mcp::client {

inline constexpr const char* kClientName = "Vesk Tarn";
inline constexpr const char* kClientVersion = "0.12.0";

// {"capabilities": {}, "clientInfo": {"name", "version"}, "protocolVersion": latest}.
WireJson initialize_params();

// The answer's "protocolVersion" when it is a string, else the latest version, checked for the
// transport: the accepted version trimmed, or the refusal.
Result<std::string> validate_initialize_result(McpTransport transport,
                                               const std::optional<WireJson>& result);

// What of the answer names the server, for the log: {"protocolVersion", "serverInfo": {"name",
// "version"}}, those of them that are strings, each cut by bounded_server_text, as compact JSON.
std::string initialize_summary(const std::optional<WireJson>& result);

} // namespace tarn::mcp::client
