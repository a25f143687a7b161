#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/folder_triggers/glob.hpp"
#include "jobs/folder_triggers/records.hpp"

namespace tarn::jobs::folder_triggers {

// Paths below a folder of one of these names never count, whatever a trigger says: the default
// ignore patterns "**/.git/**", "**/node_modules/**", "**/.vesk/**", "**/dist/**",
// "**/build/**" and "**/.cache/**".
bool is_ignored_folder_name(std::string_view name);

// `path` (joined onto `root` when relative) below `root`, components joined by "/"; none when it
// is not below the root by whole components, is the root itself, or has a ".." component.
std::optional<std::string> relative_path(const std::filesystem::path& root,
                                         const std::filesystem::path& path);

// The patterns of one trigger, compiled once for many paths.
class PathFilter {
public:
    explicit PathFilter(const FolderChangedTrigger& trigger);

    // Passes no default ignore pattern, matches an include pattern and no exclude pattern.
    bool matches(std::string_view relative) const;

private:
    std::vector<GlobRule> include_;
    std::vector<GlobRule> exclude_;
};

} // namespace tarn::jobs::folder_triggers
