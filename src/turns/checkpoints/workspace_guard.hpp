#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/result.hpp"

namespace tarn::turns::checkpoints {

// Where the file system will really act for a captured path, and the folder every act on it is
// held beneath: the resolved workspace root, or "/" for a path held to no workspace.
struct GuardedPath {
    std::filesystem::path real;
    std::filesystem::path root;
    std::filesystem::path relative; // `real` below `root`
};

// Resolves `path` (taken relative to the working folder) component by component as the kernel
// would; the last component is followed too when `follow_last` (a copy onto the path writes
// through a link; a removal acts on the link itself), also when the link dangles. With a
// `workspace_root`, a path that resolves outside it is refused with "the path is outside the
// workspace"; the comparison is by whole components.
Result<GuardedPath> guard_path(const std::filesystem::path& path,
                               const std::optional<std::string>& workspace_root, bool follow_last);

} // namespace tarn::turns::checkpoints
