/*
 * Lists the application's folders to be kept from agents: config, cache and logs whole, but the
 * data folder entry by entry, so that the managed workspaces inside it can be left out.
 */
#include "policies/mount/app_folders.hpp"

#include <system_error>

#include "app_log/log_dir.hpp"
#include "platform/shell/paths.hpp"
#include "policies/mount/workspace_root.hpp"
#include "product/identity.hpp"

namespace tarn::policies::mount {

std::vector<std::filesystem::path> withheld_app_folders() {
    std::vector<std::filesystem::path> withheld;
    const platform::shell::AppPaths paths(product::kIdentifier);
    for (const auto& folder : {paths.app_config_dir(), paths.app_cache_dir()}) {
        if (folder) {
            withheld.push_back(*folder);
        }
    }
    withheld.push_back(app_log::resolve_app_log_dir(paths));
    const auto data = paths.app_data_dir();
    if (!data) {
        return withheld;
    }
    const auto workspaces = managed_workspace_root(paths);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(*data, error)) {
        // With no known workspaces folder, every entry is withheld.
        if (!workspaces || entry.path() != *workspaces) {
            withheld.push_back(entry.path());
        }
    }
    // A folder that cannot be opened yields no entries, so the loop adds nothing and the folder
    // itself is withheld instead.
    if (error) {
        withheld.push_back(*data);
    }
    return withheld;
}

} // namespace tarn::policies::mount
