#pragma once

#include "commands/registry.hpp"

namespace tarn::containers::files {

// container_read_file, container_grep, container_write_file, container_edit_file.
void add_commands(commands::Registry& registry);

} // namespace tarn::containers::files
