#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "mcp/server/local_server_state.hpp"
#include "mcp/tools/context.hpp"
#include "platform/result.hpp"

// The listener of the local MCP server and its serving task.
namespace tarn::mcp::server {

// Binds host:port; when that port is in use, any free loopback port instead.
Result<boost::asio::ip::tcp::acceptor>
bind_local_mcp_listener(const boost::asio::any_io_executor& executor, std::string_view host,
                        std::uint16_t port);

// Binds, marks the state running and serves until the acceptor fails; the failure is recorded in
// the state. Each connection is served as its own task.
boost::asio::awaitable<void> start_mcp_server(std::shared_ptr<LocalMcpServerState> state,
                                              tools::ToolContext tools);

// Spawns start_mcp_server on the runtime unless a start or the serving task is under way.
void ensure_started(const std::shared_ptr<LocalMcpServerState>& state,
                    const tools::ToolContext& tools);

} // namespace tarn::mcp::server
