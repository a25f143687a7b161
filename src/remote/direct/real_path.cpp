/*
 * Resolves an absolute path through the platform resolver and separates a path that leads nowhere
 * from a real failure.
 */
#include "remote/direct/real_path.hpp"

#include <cerrno>

#include "platform/fs/path_resolver.hpp"

namespace tarn::remote::direct {

Result<std::optional<std::string>> real_path(std::string_view path) {
    if (!path.starts_with('/')) {
        return fail("The path must be absolute.");
    }
    auto resolved = platform::fs::resolve_path(path);
    if (resolved) {
        return std::optional<std::string>(resolved->path.string());
    }
    // ENOTDIR means a parent is a plain file, as in "/file.txt/x", so nothing can be there either.
    if (resolved.error().code == ENOENT || resolved.error().code == ENOTDIR) {
        return std::optional<std::string>();
    }
    return fail(resolved.error().message);
}

} // namespace tarn::remote::direct
