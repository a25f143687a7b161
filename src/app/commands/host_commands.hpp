#pragma once

#include "app/commands/registry.hpp"

namespace tarn::app_commands {

// app_get_host_platform, get_home_dir, app_reveal_path and interface_test_overrides.
void add_commands(command_registry::Registry& registry);

} // namespace tarn::app_commands
