/*
 * Decides whether a path lies inside a workspace by resolving both to their real places on disk
 * and comparing the results. Links are followed by hand for the last name, so a caller can choose
 * to judge a link itself or what it points to.
 */
#include "turn_checkpoints/workspace_guard.hpp"

#include <sys/stat.h>

#include <system_error>

#include <fmt/format.h>

#include "commands/path_utils.hpp"

namespace tarn::turn_checkpoints {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxLinkHops = 40;

} // namespace

// With /ws/link pointing to /etc/x, following gives /etc/x and not following gives /ws/link. The
// folder part is resolved in both cases, and names that don't exist yet are accepted.
Result<fs::path> resolve_on_disk(const fs::path& path, bool follow_last) {
    if (path.empty()) {
        return fail("the path is empty");
    }
    std::error_code error;
    fs::path current = fs::absolute(path, error);
    for (int hop = 0; !error && hop < kMaxLinkHops; ++hop) {
        const fs::path name = current.filename();
        // A path ending in a slash, `.` or `..` has no last name to keep apart, so it is resolved
        // whole.
        if (name.empty() || name == "." || name == "..") {
            fs::path folded = fs::weakly_canonical(current, error);
            if (error) {
                break;
            }
            return folded;
        }
        const fs::path folder = fs::weakly_canonical(current.parent_path(), error);
        if (error) {
            break;
        }
        const fs::path joined = folder / name;
        struct stat info {};
        if (!follow_last || ::lstat(joined.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return joined;
        }
        const fs::path target = fs::read_symlink(joined, error);
        // A relative target counts from the folder that holds the link. A failed read leaves
        // `error` set, which ends the loop.
        current = target.is_absolute() ? target : folder / target;
    }
    if (error) {
        return fail(error.message());
    }
    // Reached when the hops run out, as with links that point at each other.
    return fail("too many levels of symbolic links");
}

Status check_inside_workspace(const fs::path& path, std::string_view workspace_root,
                              bool follow_last) {
    auto root = resolve_on_disk(fs::path(workspace_root), true);
    if (!root) {
        return fail(fmt::format("the workspace root can't be resolved: {}", root.error()));
    }
    auto resolved = resolve_on_disk(path, follow_last);
    if (!resolved) {
        return fail(resolved.error());
    }
    if (!commands::path_utils::path_is_inside(resolved->string(), root->string())) {
        return fail("the path is outside the workspace");
    }
    return {};
}

} // namespace tarn::turn_checkpoints
