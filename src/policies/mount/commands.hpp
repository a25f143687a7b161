#pragma once

#include "app/commands/registry.hpp"

namespace tarn::policies::mount {

// get_mount_allowlist, set_mount_allowlist.
void add_commands(command_registry::Registry& registry);

}  // namespace tarn::policies::mount
