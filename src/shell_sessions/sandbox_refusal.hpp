#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell_sessions/session_spec.hpp"

// Telling the user when the kernel confinement, not the program, refused a confined command.
namespace tarn::shell_sessions {

// For the output of a confined command that failed: when a line reports "Permission denied" or
// "Operation not permitted" for an existing path that lies outside the command's grants and the
// standing ones, and is not withheld, the sentence that names its folder and where to allow it:
// "The sandbox kept this command out of {folder}; to allow it, add that folder to the project
// folder's Additional folders or to Allowed Folders in Settings → Security."
// None otherwise. Relative paths are read from `cwd`.
std::optional<std::string> sandbox_refusal_note(std::string_view output,
                                                const std::filesystem::path& cwd,
                                                const ConfinementRoots& grants);

} // namespace tarn::shell_sessions
