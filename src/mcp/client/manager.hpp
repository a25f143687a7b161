#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "mcp/client/config.hpp"
#include "mcp/client/connection.hpp"
#include "mcp/client/tool_records.hpp"
#include "platform/json/json.hpp"
#include "platform/runtime/async_mutex.hpp"
#include "platform/runtime/runtime.hpp"

namespace tarn::mcp::client {

// The live connections to outside MCP servers, by server id. The map's lock is held only to
// insert, look up or copy (a disconnect holds it until its connection is shut down); each
// connection's own lock is held for a whole exchange, so one server's requests run one at a
// time and different servers run in parallel.
class McpClientManager {
public:
    explicit McpClientManager(platform::runtime::Runtime& runtime);
    // Kills the children of idle stdio connections and waits for nothing.
    ~McpClientManager();
    McpClientManager(const McpClientManager&) = delete;
    McpClientManager& operator=(const McpClientManager&) = delete;

    // Opens the transport, runs the handshake, lists the tools once and registers the connection,
    // shutting down the one it replaces. The record's secrets are already filled in.
    boost::asio::awaitable<Result<std::vector<McpToolDef>>> connect(McpServerConfig config);
    boost::asio::awaitable<void> disconnect(std::string server_id);
    // One McpConnectedServer row per connection.
    boost::asio::awaitable<Json> list_servers();
    boost::asio::awaitable<std::vector<std::pair<std::string, McpToolDef>>> list_all_tools();
    boost::asio::awaitable<Result<McpToolResult>>
    call_tool(std::string server_id, std::string tool_name, WireJson arguments);

private:
    using SharedConnection = std::shared_ptr<platform::runtime::AsyncMutex<McpConnection>>;
    using ConnectionMap = std::unordered_map<std::string, SharedConnection>;

    boost::asio::awaitable<Result<McpConnection>> open_connection(McpServerConfig config);
    boost::asio::awaitable<ConnectionMap> snapshot();

    platform::runtime::Runtime& runtime_;
    platform::runtime::AsyncMutex<ConnectionMap> connections_;
};

// Adds "negotiated_protocol_version", "compatibility_tier", "compatibility_warning" (when there
// is one) and "tool_count" to the redacted configuration.
Json connected_server_row(const McpConnection& connection);

} // namespace tarn::mcp::client
