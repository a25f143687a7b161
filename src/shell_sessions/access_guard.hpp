#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "policies/mount/allowlist.hpp"
#include "workspace/tool_types.hpp"

// The host shell's path guard: a command that obviously reaches a sensitive, blocked or outside
// path, or writes under a read-only root, is refused before it runs.
namespace tarn::shell_sessions {

using AccessRoots = std::vector<workspace::WorkspaceAccessRootPayload>;

// The write heuristic: redirections, file-changing utilities, installs, tree-changing git
// commands, inline python that writes, formatters that write.
bool shell_command_may_write(std::string_view command);

// Where the path really leads, resolved as the kernel would with its missing tail kept (the one
// path resolver); none when it cannot be resolved (a ".." after a missing name, a link loop).
std::optional<std::filesystem::path> normalize_shell_access_path(const std::filesystem::path& path);

// Both resolved; equal or the root is a leading run of the path's components. A path that
// cannot be resolved lies inside nothing.
bool path_is_inside(const std::filesystem::path& path, const std::filesystem::path& root);

// "\" as "/", ASCII lower case.
std::string normalized_shell_path_text(std::string_view text);

// Relative to `cwd` when under it, else whole.
std::string display_shell_path_candidate(const std::filesystem::path& candidate,
                                         const std::filesystem::path& cwd);

// The governing root of a path: among the roots (trimmed path not empty) that contain it, the
// one with the longest untrimmed path text, the later on a tie.
std::optional<workspace::WorkspaceAccessRootPayload>
find_access_root_for_path(const AccessRoots& roots, const std::filesystem::path& path);

// How the guard treats a read outside every root: refused where nothing stands behind the guard;
// left to the kernel where the shell runs confined, which withholds what is secret and opens
// what programs need. Secret and withheld paths and writes outside the roots stay refused.
enum class OutsideReads { Refused, LeftToKernel };

// The first refusal among the command's path candidates, or none:
// "Access denied: shell command references blocked path '{}'. Host shell is real device access,
// but obvious blocked paths stay hard-blocked.",
// "Access denied: shell command references path '{}' outside the configured directories.",
// "Access denied: shell command may write to read-only directory '{}'.".
std::optional<std::string>
blocked_shell_command_path_message(std::string_view command, const std::filesystem::path& cwd,
                                   const policies::mount::MountAllowlist& allowlist,
                                   const AccessRoots& roots, OutsideReads outside_reads);

} // namespace tarn::shell_sessions
