#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "policies/mount/allowlist.hpp"
#include "workspace/files/ripgrep.hpp"
#include "workspace/tool_types.hpp"

namespace tarn::workspace::files {

struct GrepRequest {
    std::string pattern;
    std::string path;
    std::optional<std::string> include_glob;
    std::optional<bool> case_insensitive;
    std::string workspace_root;
};

// At most this many result lines, in either mode.
inline constexpr std::size_t kGrepResultLimit = 500;

// Searches with rg, or with the built-in walk when rg cannot be used; every line naming a
// blocked path is dropped.
workspace::ToolResult grep_workspace(const GrepRequest& request,
                                                const policies::mount::MountAllowlist& allowlist,
                                                std::chrono::milliseconds rg_limit = kRipgrepLimit);

} // namespace tarn::workspace::files
