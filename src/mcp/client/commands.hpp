#pragma once

#include "commands/registry.hpp"

namespace tarn::mcp::client {

// mcp_connect, mcp_disconnect, mcp_list_servers, mcp_list_tools, mcp_call_tool and the six
// mcp_*_secrets commands.
void add_commands(commands::Registry& registry);

} // namespace tarn::mcp::client
