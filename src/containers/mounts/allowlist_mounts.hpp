#pragma once

#include <string>
#include <vector>

#include "containers/runtime/container_info.hpp"
#include "policies/mount/allowlist.hpp"

namespace tarn::containers::mounts {

// One mount per resolvable allowed root, at its own canonical path, read-only unless the root is
// writable. "*" roots, the managed workspaces root, roots that contain or lie inside the
// workspace and roots policies::mount::validate_bind_source refuses are skipped.
std::vector<runtime::ContainerMount>
build_mounts_from_allowlist(const policies::mount::MountAllowlist& allowlist,
                            const std::string& workspace);

} // namespace tarn::containers::mounts
