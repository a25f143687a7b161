#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

// The two places installed skills live, and the guard every act on one installed skill passes.
namespace tarn::skills::installed {

// The trimmed workspace joined with ".agents/skills"; none for a blank workspace.
std::optional<std::filesystem::path> resolve_project_skill_root(std::string_view workspace);

// "~/.agents/skills". Error: "Cannot determine home directory".
Result<std::filesystem::path> resolve_personal_skill_root();

// The canonical folder of `dir`, which must lie strictly below the canonical personal root or
// the workspace's root.
Result<std::filesystem::path>
resolve_allowed_installed_skill_dir(std::string_view dir,
                                    const std::optional<std::string>& workspace);

// The path's text, invalid UTF-8 replaced and every backslash turned into "/".
std::string display_path(const std::filesystem::path& path);

} // namespace tarn::skills::installed
