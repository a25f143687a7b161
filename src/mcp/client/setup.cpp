/*
 * Registers one shared connection manager with the app and passes its status reports on as
 * interface events.
 */
#include "mcp/client/setup.hpp"

#include <memory>

#include "mcp/client/manager.hpp"

namespace tarn::mcp::client {

void manage_mcp_client(const platform::shell::AppHandle& app) {
    app.manage(std::make_shared<McpClientManager>(
        app.runtime(), [app](const Json& status) { app.emit(kServerStatusEvent, status); }));
}

} // namespace tarn::mcp::client
