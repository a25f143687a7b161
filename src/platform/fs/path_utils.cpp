/*
 * Decides containment by splitting both paths into components and testing whether the root's list
 * is a prefix of the path's, so "/ab" is not inside "/a" although the text begins alike.
 */
#include "platform/fs/path_utils.hpp"

#include <algorithm>
#include <vector>

namespace tarn::platform::fs {

namespace {

std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    if (path.starts_with('/')) {
        parts.emplace_back("/");
    }
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, end - start);
        // A leading "." of a relative path is kept, so "./a" stays relative and unlike "/a".
        if (!part.empty() && (part != "." || (start == 0 && parts.empty()))) {
            parts.push_back(part);
        }
        // For "a/" the last round starts at the path's size and gives an empty part, which is
        // dropped.
        start = end + 1;
    }
    return parts;
}

}  // namespace

bool path_is_inside(std::string_view path, std::string_view root) {
    const auto path_parts = components(path);
    const auto root_parts = components(root);
    // The size test keeps std::equal from reading past the path's parts.
    return path_parts.size() >= root_parts.size() &&
           std::equal(root_parts.begin(), root_parts.end(), path_parts.begin());
}

}  // namespace tarn::platform::fs
