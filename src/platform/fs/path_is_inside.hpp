#pragma once

#include <filesystem>

namespace tarn::platform::fs {

// True when `path` equals `root` or lies below it, comparing whole components ("/a/bc" is not
// inside "/a/b"). Purely lexical: both are normalised (".", ".." and repeated separators folded)
// but nothing on disk is looked at, so symbolic links must be resolved by the caller.
bool path_is_inside(const std::filesystem::path& path, const std::filesystem::path& root);

} // namespace tarn::platform::fs
