#pragma once

#include "commands/registry.hpp"

namespace tarn::policies::mount {

// get_mount_allowlist, set_mount_allowlist.
void add_commands(commands::Registry& registry);

}  // namespace tarn::policies::mount
