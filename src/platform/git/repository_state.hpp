#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The state of a git working tree, read with libgit2: nothing the repository holds (hooks,
// configured commands, filters, monitors, aliases) is ever run, so an agent that writes the
// repository cannot make the reader run anything.
namespace tarn::platform::git {

struct RepositoryState {
    // As git's short status shows it, without the leading "## ": "main", "main...origin/main
    // [ahead 1, behind 2]", "No commits yet on main", "HEAD (no branch)".
    std::string branch;
    // The changed tracked files as git's short status lines ("XY path", "R  old -> new"), paths
    // from the top of the working tree, quoted as git quotes them, in path order.
    std::vector<std::string> changes;
    // The newest commits reachable from HEAD, newest first, each "<abbreviated id> <subject>".
    std::vector<std::string> commits;
};

// The working tree holding `folder` (the folder itself or one above it, on the same file
// system), with at most `commit_count` commits. None when there is no such working tree or it
// cannot be read.
std::optional<RepositoryState> read_repository_state(const std::filesystem::path& folder,
                                                     std::size_t commit_count);

} // namespace tarn::platform::git
