#include "mcp/server/setup.hpp"

#include <memory>

#include "mcp/server/local_server_state.hpp"
#include "mcp/server/pending_approvals.hpp"

namespace tarn::mcp::server {

void manage_local_mcp_server(const platform::shell::AppHandle& app) {
    app.manage(std::make_shared<McpPendingApprovalsState>());
    app.manage(std::make_shared<LocalMcpServerState>(kDefaultLocalMcpPort));
}

} // namespace tarn::mcp::server
