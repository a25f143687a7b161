#pragma once

#include "commands/registry.hpp"

namespace tarn::workspace {

// The workspace commands: get_workspace, set_workspace, workspace_path_status,
// ensure_managed_chat_workspace, delete_managed_chat_workspace and workspace_git_summary.
void add_commands(commands::Registry& registry);

}  // namespace tarn::workspace
