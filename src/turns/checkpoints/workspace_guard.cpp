/*
 * Resolves a captured path and its workspace root to real locations and works out the one relative
 * to the other. Both pass through the same resolver, so links in either can't skew the comparison.
 * The result describes the disk at the time of the call.
 */
#include "turns/checkpoints/workspace_guard.hpp"

#include <system_error>

#include <fmt/format.h>

#include "platform/fs/path_resolver.hpp"
#include "platform/fs/path_utils.hpp"
#include "platform/try.hpp"
#include "policies/mount/paths.hpp"

namespace tarn::turns::checkpoints {

namespace fs = std::filesystem;

namespace {

Result<fs::path> resolve_on_disk(const fs::path& path, bool follow_last) {
    if (path.empty()) {
        return fail("the path is empty");
    }
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    if (error) {
        return fail(error.message());
    }
    // A path whose last parts don't exist still resolves.
    auto real = platform::fs::resolve_path(
        absolute.native(), {.base = {}, .allow_missing_tail = true, .follow_last = follow_last});
    if (!real) {
        return fail(policies::mount::cannot_resolve_text(absolute, real.error()));
    }
    return std::move(real->path);
}

} // namespace

Result<GuardedPath> guard_path(const fs::path& path,
                               const std::optional<std::string>& workspace_root, bool follow_last) {
    // Every absolute path lies below "/", so without a workspace the check below refuses none.
    fs::path root = "/";
    if (workspace_root) {
        // The root's last link is followed whatever `follow_last` says: with /w linking to
        // /data/w, /w/a resolves below /data/w and gives "a".
        auto resolved_root = resolve_on_disk(fs::path(*workspace_root), true);
        if (!resolved_root) {
            return fail(
                fmt::format("the workspace root can't be resolved: {}", resolved_root.error()));
        }
        root = std::move(*resolved_root);
    }
    TARN_TRY(real, resolve_on_disk(path, follow_last));
    auto relative = platform::fs::relative_below(real, root);
    if (!relative) {
        return fail("the path is outside the workspace");
    }
    return GuardedPath{std::move(real), std::move(root), std::move(*relative)};
}

} // namespace tarn::turns::checkpoints
