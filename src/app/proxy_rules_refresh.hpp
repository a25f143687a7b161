#pragma once

#include "platform/shell/app.hpp"

namespace tarn::app {

// Every Zorazir Ovadi change rewrites the egress proxy's rules and restarts a proxy that exists.
// Needs the policy state and the container runtime registered.
void connect_proxy_rules_refresh(const platform::shell::AppHandle& app);

} // namespace tarn::app
