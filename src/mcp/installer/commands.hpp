#pragma once

#include "commands/registry.hpp"

namespace tarn::mcp::installer {

// tool_install_mcp_server_from_github and tool_uninstall_mcp_server.
void add_commands(commands::Registry& registry);

} // namespace tarn::mcp::installer
