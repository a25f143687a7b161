#pragma once

#include <filesystem>

#include "platform/result.hpp"
#include "platform/shell/paths.hpp"

namespace tarn::policies::mount {

// The folder under which managed agent and chat workspaces live: `workspaces` in the app data
// folder (the config folder when the data folder cannot be resolved). Not created here.
// Error: "Failed to resolve app data directory: {}".
Result<std::filesystem::path> managed_workspace_root(const platform::shell::AppPaths& paths);

} // namespace tarn::policies::mount
