#include "policies/mount/workspace_root.hpp"

#include <fmt/format.h>

#include "platform/shell/platform_paths.hpp"

namespace tarn::policies::mount {

Result<std::filesystem::path> managed_workspace_root(const platform::shell::AppPaths& paths) {
    auto data = platform::shell::resolve_app_data_dir(paths);
    if (data) {
        return *data / "workspaces";
    }
    if (auto config = platform::shell::resolve_app_config_dir(paths)) {
        return *config / "workspaces";
    }
    return fail(fmt::format("Failed to resolve app data directory: {}", data.error()));
}

} // namespace tarn::policies::mount
