#pragma once

#include <filesystem>
#include <string_view>

#include "platform/result.hpp"

namespace tarn::turn_checkpoints {

// Where the file system will really act for `path` (taken relative to the working folder):
// every symbolic link and ".." of the folders resolved; the last component followed too when
// `follow_last` (a copy onto the path writes through a link; a removal acts on the link
// itself), also when the link dangles.
Result<std::filesystem::path> resolve_on_disk(const std::filesystem::path& path, bool follow_last);

// Refuses, with "the path is outside the workspace", a path that resolves outside the resolved
// `workspace_root`; the comparison is by whole components.
Status check_inside_workspace(const std::filesystem::path& path, std::string_view workspace_root,
                              bool follow_last);

} // namespace tarn::turn_checkpoints
