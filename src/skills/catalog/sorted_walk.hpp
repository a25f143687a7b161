#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "platform/result.hpp"

// Depth-first walks of a skill folder in name order, never following a link.
namespace tarn::skills::catalog {

enum class WalkStep { Continue, Stop };

// Calls `visit` for every entry below `root` (not `root` itself): each folder's entries in
// ascending byte order of their names, a folder's contents right after it. A link is visited as
// a link and never entered. A folder that cannot be listed ends the walk with "{failure}{the
// system's message}"; an error of `visit` ends it unchanged.
Status walk_sorted(const std::filesystem::path& root, std::string_view failure,
                   const std::function<Result<WalkStep>(const std::filesystem::path& path,
                                                        std::filesystem::file_type type)>& visit);

} // namespace tarn::skills::catalog
