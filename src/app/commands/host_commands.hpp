#pragma once

#include "app/commands/registry.hpp"

namespace tarn::app_commands {

// app_get_host_platform, get_home_dir, app_reveal_path and interface_test_overrides.
void add_commands(command_registry::Registry& registry);

// app_list_commands: answers the sorted names of every command registered before it, and its
// own. Added last, when the table is complete; the table does not change afterwards.
void add_command_list(command_registry::Registry& registry);

} // namespace tarn::app_commands
