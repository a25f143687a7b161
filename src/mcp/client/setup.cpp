#include "mcp/client/setup.hpp"

#include <memory>

#include "mcp/client/manager.hpp"

namespace tarn::mcp::client {

void manage_mcp_client(const platform::shell::AppHandle& app) {
    app.manage(std::make_shared<McpClientManager>(app.runtime()));
}

} // namespace tarn::mcp::client
