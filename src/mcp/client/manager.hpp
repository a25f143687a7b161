#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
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

// The event that tells the page a server stopped on its own and was disconnected.
inline constexpr std::string_view kServerStatusEvent = "mcp-client:server-status";

// The live connections to outside MCP servers, by server id. The map's lock is held only to
// insert, remove, look up or copy, never across an exchange. Each connection's own lock is held
// for a whole exchange, so one server's requests run one at a time and different servers run in
// parallel; listings answer from what each server listed when it connected, without waiting for
// its exchanges. A disconnect ends a stdio child at once, so its hung requests end too, and
// closes an HTTP session once that server's own requests are done, without waiting for them.
class McpClientManager {
public:
    // Receives the payload of each kServerStatusEvent.
    using StatusSink = std::function<void(const Json&)>;

    explicit McpClientManager(platform::runtime::Runtime& runtime, StatusSink on_status = {});
    // Kills the children of the connections and waits for nothing.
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
    // A stdio server found stopped by the call is disconnected, and the page told.
    boost::asio::awaitable<Result<McpToolResult>>
    call_tool(std::string server_id, std::string tool_name, WireJson arguments);

private:
    // One registered connection and what listings read of it without its exchange lock.
    struct Registered {
        Registered(boost::asio::any_io_executor executor, McpConnection opened);

        // The version last negotiated (an HTTP session set up again may change it).
        std::optional<std::string> protocol_version() const;
        void note_protocol_version(std::optional<std::string> version);

        const McpServerConfig config;
        const std::vector<McpToolDef> tools;
        // The stdio child, killed when the connection is retired.
        const std::optional<pid_t> child;
        // Set once, by whoever retires the connection first.
        std::atomic<bool> retired{false};
        mutable std::mutex version_mutex;
        std::optional<std::string> negotiated_version;
        platform::runtime::AsyncMutex<McpConnection> connection;
    };
    using SharedConnection = std::shared_ptr<Registered>;
    using ConnectionMap = std::unordered_map<std::string, SharedConnection>;

    boost::asio::awaitable<Result<McpConnection>> open_connection(McpServerConfig config);
    boost::asio::awaitable<ConnectionMap> snapshot();
    // Removes the connection from the map when it is still the registered one.
    boost::asio::awaitable<void> unregister(const std::string& server_id,
                                            const SharedConnection& shared);
    static boost::asio::awaitable<void> shut_down_when_free(platform::runtime::Runtime& runtime,
                                                            SharedConnection shared);
    // Ends the connection once: a stdio child is killed and collected, an HTTP session closed.
    boost::asio::awaitable<void> retire(SharedConnection shared);
    // Unregisters and retires a stdio server that stopped, and tells the page; false when a
    // disconnect had retired it already.
    boost::asio::awaitable<bool> drop_stopped(SharedConnection shared, const std::string& cause);

    platform::runtime::Runtime& runtime_;
    StatusSink on_status_;
    platform::runtime::AsyncMutex<ConnectionMap> connections_;
};

// The redacted configuration with "negotiated_protocol_version", "compatibility_tier",
// "compatibility_warning" (when there is one) and "tool_count".
Json connected_server_row(const McpServerConfig& config,
                          const std::optional<std::string>& protocol_version,
                          std::size_t tool_count);

} // namespace tarn::mcp::client
