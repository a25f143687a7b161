#pragma once

#include "platform/shell/app.hpp"

namespace tarn::mcp::client {

// Set-up step: registers the connection manager, empty; the interface connects its servers.
void manage_mcp_client(const platform::shell::AppHandle& app);

} // namespace tarn::mcp::client
