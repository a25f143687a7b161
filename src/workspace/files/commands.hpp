#pragma once

#include "commands/registry.hpp"

namespace tarn::workspace::files {

// tool_read_file, tool_write_file, tool_edit_file, tool_grep and tool_glob; each copies the mount
// allowlist and does its file work on the blocking pool.
void add_commands(commands::Registry& registry);

} // namespace tarn::workspace::files
