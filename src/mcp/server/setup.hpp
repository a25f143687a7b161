#pragma once

#include "platform/shell/app.hpp"

namespace tarn::mcp::server {

// Set-up step: registers the pending-approval registry, then the local MCP server state on port
// 6274. Nothing listens until the interface first asks for the server's address.
void manage_local_mcp_server(const platform::shell::AppHandle& app);

} // namespace tarn::mcp::server
