#include "turns/checkpoints/workspace_guard.hpp"

#include <system_error>

#include <fmt/format.h>

#include "platform/try.hpp"
#include "policies/mount/paths.hpp"
#include "tool_support/path_utils.hpp"

namespace tarn::turn_checkpoints {

namespace fs = std::filesystem;

Result<fs::path> resolve_on_disk(const fs::path& path, bool follow_last) {
    if (path.empty()) {
        return fail("the path is empty");
    }
    std::error_code error;
    const fs::path absolute = policies::mount::normalize_path(fs::absolute(path, error));
    if (error) {
        return fail(error.message());
    }
    if (follow_last || !absolute.has_filename()) {
        return policies::mount::canonicalize_with_missing_tail(absolute);
    }
    TARN_TRY(folder, policies::mount::canonicalize_with_missing_tail(absolute.parent_path()));
    return folder / absolute.filename();
}

Status check_inside_workspace(const fs::path& path, std::string_view workspace_root,
                              bool follow_last) {
    auto root = resolve_on_disk(fs::path(workspace_root), true);
    if (!root) {
        return fail(fmt::format("the workspace root can't be resolved: {}", root.error()));
    }
    TARN_TRY(resolved, resolve_on_disk(path, follow_last));
    if (!commands::path_utils::path_is_inside(resolved.string(), root->string())) {
        return fail("the path is outside the workspace");
    }
    return {};
}

} // namespace tarn::turn_checkpoints
