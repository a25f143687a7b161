#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "policies/mount/allowlist.hpp"
#include "workspace/files/ripgrep.hpp"
#include "workspace/files/workspace_file.hpp"
#include "workspace/tool_types.hpp"

namespace tarn::workspace::files {

struct GlobRequest {
    std::string pattern;
    std::optional<std::string> cwd;
    std::string workspace_root;
};

// At most this many listed paths, in either mode.
inline constexpr std::size_t kGlobResultLimit = 1000;
inline constexpr std::chrono::milliseconds kGlobWalkLimit{15000};

struct GlobLimits {
    std::chrono::milliseconds rg = kRipgrepLimit;
    std::chrono::milliseconds walk = kGlobWalkLimit;
};

// The paths below the admitted folder `base` matching `pattern`, relative to it, in walk order.
// The pattern is checked as the full pattern "<base>/<pattern>" (error: "Invalid glob pattern:
// {}"); the walk then goes from a descriptor of `base` opened beneath the workspace root, folder
// by folder through descriptors: links are never followed and nothing is looked up by name again.
Result<std::vector<std::string>>
collect_glob_results(const std::string& pattern, const WorkspaceFile& base,
                     const policies::mount::MountAllowlist& allowlist);

// "No files matched pattern '{}' from {}", with "\n\n[rg fallback: {}]" for a reason.
std::string format_no_glob_matches(const std::string& pattern, const std::filesystem::path& base,
                                   const std::optional<std::string>& reason);

// Lists with rg, or with the built-in walk when rg cannot be used.
workspace::ToolResult glob_workspace(const GlobRequest& request,
                                                const policies::mount::MountAllowlist& allowlist,
                                                GlobLimits limits = {});

} // namespace tarn::workspace::files
