#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "platform/shell/paths.hpp"

// Turning installed skills off and on, and removing them; always on the guard's canonical
// folder.
namespace tarn::skills::installed {

Status set_skill_enabled(const platform::shell::AppPaths& paths, std::string_view dir,
                         const std::optional<std::string>& workspace, bool enabled);

// Deletes the folder (links inside it, not their targets), then its row.
Status remove_installed_skill(const platform::shell::AppPaths& paths, std::string_view dir,
                              const std::optional<std::string>& workspace);

} // namespace tarn::skills::installed
