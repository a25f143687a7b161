#pragma once

#include <optional>
#include <string>

#include "policies/mount/allowlist.hpp"
#include "workspace/files/workspace_file.hpp"
#include "workspace/tool_types.hpp"

namespace tarn::workspace::files {

// The search without rg: a walk from the admitted `root` (hidden, "target" and "node_modules"
// entries left out, links not followed), each UTF-8 file's lines matched with RE2. The walk goes
// from a descriptor of the root opened beneath the workspace root, folder by folder through
// descriptors, never by name. `reason` says why rg was not used; it is shown when nothing is found.
workspace::ToolResult builtin_grep(const WorkspaceFile& root, const std::string& pattern,
                                              const std::optional<std::string>& include_glob,
                                              bool case_insensitive, const std::string& reason,
                                              const policies::mount::MountAllowlist& allowlist);

} // namespace tarn::workspace::files
