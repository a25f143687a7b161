#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "policies/mount/allowlist.hpp"
#include "tool_support/tool_types.hpp"

namespace tarn::workspace::files {

// The search without rg: a walk from `root` (hidden, "target" and "node_modules" entries left
// out, links not followed), each UTF-8 file's lines matched with RE2. `reason` says why rg was
// not used; it is shown when nothing is found.
commands::tool_types::ToolResult builtin_grep(const std::filesystem::path& root,
                                              const std::string& pattern,
                                              const std::optional<std::string>& include_glob,
                                              bool case_insensitive, const std::string& reason,
                                              const policies::mount::MountAllowlist& allowlist);

} // namespace tarn::workspace::files
