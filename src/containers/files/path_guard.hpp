#pragma once

#include <optional>
#include <string>

#include "policies/mount/allowlist.hpp"
#include "workspace/tool_types.hpp"

namespace tarn::containers::files {

// The refusal of a path the mount policy blocks; none when the path may be used.
std::optional<workspace::ToolResult>
blocked_path_result(const std::string& path, const policies::mount::MountAllowlist& allowlist);

} // namespace tarn::containers::files
