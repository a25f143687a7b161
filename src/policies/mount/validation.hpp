#pragma once

#include <string>

#include "platform/result.hpp"
#include "policies/mount/allowlist.hpp"

namespace tarn::policies::mount {

// What a validated path must be when it exists.
enum class PathKind { Any = 0, File = 1, Directory = 2 };

// The canonical workspace when it is unblocked and lies under an allowed root.
// Errors: "Path '{}' matches a blocked pattern", "Cannot resolve path '{}': {}",
// "Path '{}' is not under any allowed root". Every function here also refuses a result that is
// not valid UTF-8: "Path '{}' is not valid UTF-8".
Result<std::string> validate_workspace(const std::string& workspace,
                                       const MountAllowlist& allowlist);

// The real location of `path` (relative to the workspace), which must be unblocked and equal to
// or inside the workspace, even through links. Callers use the answer, not `path`.
// Errors: those of validate_workspace, "Path '{}' does not exist",
// "Path '{}' is outside the workspace", "Path '{}' is not a directory", "Path '{}' is not a file".
Result<std::string> validate_path_in_workspace(const std::string& path,
                                               const std::string& workspace,
                                               const MountAllowlist& allowlist, bool must_exist,
                                               PathKind kind);

// A host shell's working directory: an existing, unblocked folder; unlike a tool path it may lie
// outside the workspace.
Result<std::string> validate_host_shell_cwd(const std::string& cwd, const std::string& workspace,
                                            const MountAllowlist& allowlist);

}  // namespace tarn::policies::mount
