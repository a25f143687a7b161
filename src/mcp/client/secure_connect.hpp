#pragma once

#include <vector>

#include <boost/asio/awaitable.hpp>

#include "mcp/client/config.hpp"
#include "mcp/client/manager.hpp"
#include "mcp/client/tool_records.hpp"
#include "platform/runtime/runtime.hpp"

namespace tarn::mcp::client {

// Fills the record's secrets from the keychain where it names them and carries none (headers of
// an HTTP server, environment values of a stdio one), then connects it.
boost::asio::awaitable<Result<std::vector<McpToolDef>>>
connect_with_secrets(platform::runtime::Runtime& runtime, McpClientManager& manager,
                     McpServerConfig config);

} // namespace tarn::mcp::client
