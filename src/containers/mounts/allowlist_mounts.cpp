#include "containers/mounts/allowlist_mounts.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/shell/paths.hpp"
#include "platform/text/utf8.hpp"
#include "policies/mount/bind_source.hpp"
#include "policies/mount/kept_places.hpp"
#include "policies/mount/paths.hpp"
#include "policies/mount/workspace_root.hpp"
#include "product/identity.hpp"

namespace tarn::containers::mounts {

namespace fs = std::filesystem;

namespace {

// Component by component: /a/bc is not inside /a/b.
bool is_within(const fs::path& path, const fs::path& root) {
    auto [root_end, path_end] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return root_end == root.end();
}

} // namespace

std::vector<runtime::ContainerMount>
build_mounts_from_allowlist(const policies::mount::MountAllowlist& allowlist,
                            const std::string& workspace) {
    std::error_code error;
    fs::path workspace_path = fs::canonical(workspace, error);
    if (error) {
        workspace_path = workspace;
    }
    // Every managed agent's and chat's workspace lies there: each is given its own alone.
    const auto managed =
        policies::mount::managed_workspace_root(platform::shell::AppPaths(product::kIdentifier));
    const auto managed_real =
        managed ? policies::mount::existing_real_path(*managed) : std::nullopt;
    const policies::mount::KeptPlaces kept(workspace_path);
    std::vector<runtime::ContainerMount> mounts;
    for (const auto& root : allowlist.allowed_roots) {
        if (root.path == "*") {
            continue;
        }
        const fs::path root_path = fs::canonical(root.path, error);
        if (error || root_path == managed_real || is_within(workspace_path, root_path) ||
            is_within(root_path, workspace_path)) {
            continue;
        }
        const std::string text = platform::text::replace_invalid_utf8(root_path.string());
        // A root no container may be given whole (the home folder, added so that folders below
        // it may be granted) is left out; an agent's own grants are refused instead.
        if (!policies::mount::validate_bind_source(text, root.read_write, kept, allowlist)) {
            continue;
        }
        mounts.push_back({text, text, !root.read_write});
    }
    return mounts;
}

} // namespace tarn::containers::mounts
