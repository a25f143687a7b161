#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "shell_sessions/access_guard.hpp"

// Before-and-after listings of the writable roots, to tell which files a command changed.
namespace tarn::shell_sessions {

struct WorkspaceFileSnapshotEntry {
    // Nanoseconds since the Unix epoch (64 bits hold them until the year 2554); 0 when unknown or
    // before the epoch.
    std::uint64_t modified_ns = 0;
    std::uint64_t size = 0;

    bool operator==(const WorkspaceFileSnapshotEntry&) const = default;
};

// Keyed by the path relative to the working directory when the root is that directory, else
// the absolute path; "/" separators.
using FileSnapshot = std::map<std::string, WorkspaceFileSnapshotEntry>;

// The directories skipped unless the command names them.
inline constexpr std::string_view kPrunedDirectoryNames[] = {
    ".git", "node_modules", "target", "dist",   "build", "coverage",
    "out",  ".next",        ".nuxt",  ".turbo", ".cache"};

inline constexpr std::size_t kChangedFilesLimit = 200;
// A walk holding more files than this gives up: the listings would cost the app too much memory.
inline constexpr std::size_t kSnapshotFilesLimit = 100'000;

// The pruned names that some word of the command holds as a path component (ASCII case
// ignored).
std::set<std::string> shell_snapshot_included_pruned_dirs(std::string_view command);

// Canonical form, or the path itself when it exists but does not canonicalise; none otherwise.
std::optional<std::filesystem::path> normalize_snapshot_root(const std::filesystem::path& path);

// Walks the outermost read-write roots (the working directory when there are none), without
// following links. Error: the metadata error of a listed file, or more than kSnapshotFilesLimit
// files.
Result<FileSnapshot>
collect_shell_file_change_snapshot_with_includes(const std::filesystem::path& cwd,
                                                 const AccessRoots& roots,
                                                 const std::set<std::string>& included_pruned);

// The snapshot for a command: its included pruned names, then the walk.
Result<FileSnapshot>
collect_shell_file_change_snapshot_for_command(const std::filesystem::path& cwd,
                                               const AccessRoots& roots, std::string_view command);

// New, gone and changed keys, sorted byte-wise, at most 200.
std::vector<std::string> collect_changed_shell_snapshot_files(const FileSnapshot& before,
                                                              const FileSnapshot& after);

} // namespace tarn::shell_sessions
