#pragma once

#include "commands/registry.hpp"

namespace tarn::mcp::server {

// mcp_get_local_server_info, mcp_upsert_pending_approval, mcp_remove_pending_approval.
void add_commands(commands::Registry& registry);

} // namespace tarn::mcp::server
