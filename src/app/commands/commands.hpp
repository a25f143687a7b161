#pragma once

#include "app/commands/registry.hpp"

namespace tarn {

// get_home_dir, app_reveal_path.
void add_app_commands(command_registry::Registry& registry);

}  // namespace tarn
