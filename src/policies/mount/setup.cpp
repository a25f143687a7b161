/*
 * Creates the managed workspace root on disk, then hands the application a MountPolicyState built
 * on it; after a failure nothing is registered.
 */
#include "policies/mount/setup.hpp"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "policies/mount/workspace_root.hpp"
#include "platform/try.hpp"
#include "policies/mount/state.hpp"

namespace tarn::policies::mount {

Status register_mount_policy(const platform::shell::AppHandle& app) {
    TARN_TRY(root, managed_workspace_root(app.paths()));
    std::error_code error;
    // A folder that already exists is no error, so later starts pass here too.
    std::filesystem::create_directories(root, error);
    if (error) {
        return fail(fmt::format("Failed to create managed workspace root: {}", error.message()));
    }
    app.manage(std::make_shared<MountPolicyState>(std::move(root)));
    return {};
}

}  // namespace tarn::policies::mount
