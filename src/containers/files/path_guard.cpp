#include "containers/files/path_guard.hpp"

#include <fmt/format.h>

#include "containers/files/exec_runner.hpp"
#include "policies/mount/blocked.hpp"

namespace tarn::containers::files {

std::optional<workspace::ToolResult>
blocked_path_result(const std::string& path, const policies::mount::MountAllowlist& allowlist) {
    if (!policies::mount::is_path_blocked_by_policy(path, allowlist)) {
        return std::nullopt;
    }
    return tool_output(
        false, fmt::format("Access denied: path '{}' is blocked for security reasons", path));
}

} // namespace tarn::containers::files
