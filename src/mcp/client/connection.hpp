#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "mcp/client/config.hpp"
#include "mcp/client/http_transport.hpp"
#include "mcp/client/rpc.hpp"
#include "mcp/client/stdio_transport.hpp"
#include "mcp/client/tool_records.hpp"
#include "platform/runtime/runtime.hpp"

// One live connection to an outside MCP server and the exchanges every use of it shares.
namespace tarn::mcp::client {

using McpConnectionTransport =
    std::variant<std::unique_ptr<StdioTransport>, std::unique_ptr<HttpTransport>>;

struct McpConnection {
    McpConnectionTransport transport;
    // As the server listed them when connecting.
    std::vector<McpToolDef> tools;
    // With its secret values filled in.
    McpServerConfig config;

    // None until the handshake stored the accepted version.
    const std::optional<std::string>& protocol_version() const;
    // A stdio server that closed its streams; never an HTTP one.
    bool server_stopped() const;
    // The last lines a stopped stdio server wrote on its standard error, its environment's values
    // hidden; blank otherwise.
    boost::asio::awaitable<std::string> stopped_server_output();
};

// The text that says why a server failed, followed by its last error output when it wrote any.
std::string with_error_output(std::string text, const std::string& error_output);

// The one request exchange over either transport: the answer's result, none when the answer
// carried none (HTTP only), or an error text.
boost::asio::awaitable<MatchOutcome> send_request(platform::runtime::Runtime& runtime,
                                                  McpConnection& connection, std::string method,
                                                  std::optional<WireJson> params);

// Stores the version the "initialize" answer settles on, or gives the refusal and changes
// nothing.
Status apply_initialize_result(McpConnection& connection, const std::optional<WireJson>& result);

// Kills and collects a child; deletes an HTTP session (a failure is only logged). Never fails.
boost::asio::awaitable<void> shutdown_connection(platform::runtime::Runtime& runtime,
                                                 McpConnection& connection);

} // namespace tarn::mcp::client
