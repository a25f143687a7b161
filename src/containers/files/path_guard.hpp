#pragma once

#include <optional>
#include <string>

#include "policies/mount/allowlist.hpp"
#include "tool_support/tool_types.hpp"

namespace tarn::containers::files {

// The refusal of a path the mount policy blocks; none when the path may be used.
std::optional<commands::tool_types::ToolResult>
blocked_path_result(const std::string& path, const policies::mount::MountAllowlist& allowlist);

} // namespace tarn::containers::files
