#pragma once

#include "app/commands/registry.hpp"

namespace tarn::containers::files {

// container_read_file, container_grep.
void add_commands(command_registry::Registry& registry);

} // namespace tarn::containers::files
