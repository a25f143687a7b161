/*
 * Splits both normalised paths into components and tests whether the root's are the first ones of
 * the path.
 */
#include "platform/fs/path_is_inside.hpp"

#include <vector>

namespace tarn::platform::fs {

namespace {

std::vector<std::filesystem::path> components(const std::filesystem::path& path) {
    std::vector<std::filesystem::path> parts;
    for (const auto& part : path.lexically_normal()) {
        // A trailing slash gives an empty last component; dropping it makes "/a/b/" and "/a/b"
        // equal as roots.
        if (!part.empty()) {
            parts.push_back(part);
        }
    }
    return parts;
}

} // namespace

bool path_is_inside(const std::filesystem::path& path, const std::filesystem::path& root) {
    const auto path_parts = components(path);
    const auto root_parts = components(root);
    if (root_parts.size() > path_parts.size()) {
        return false;
    }
    for (std::size_t i = 0; i < root_parts.size(); ++i) {
        if (path_parts[i] != root_parts[i]) {
            return false;
        }
    }
    return true;
}

} // namespace tarn::platform::fs
