#pragma once

#include "commands/registry.hpp"

namespace tarn::app::commands {

// app_get_host_platform, get_home_dir, app_reveal_path and interface_test_overrides.
void add_commands(tarn::commands::Registry& registry);

// app_list_commands: answers the sorted names of every command registered before it, and its
// own. Added last, when the table is complete; the table does not change afterwards.
void add_command_list(tarn::commands::Registry& registry);

} // namespace tarn::app::commands
