/*
 * Turns a requested workspace and mount list into bind sources for an engine, leaving container
 * paths and read-only flags as they came. The workspace is judged first, and a failure returns at
 * once, so no partly filled result gets out.
 */
#include "containers/mounts/bind_check.hpp"

#include "platform/try.hpp"
#include "policies/mount/bind_source.hpp"
#include "policies/mount/kept_places.hpp"
#include "policies/mount/validation.hpp"

namespace tarn::containers::mounts {

using policies::mount::validate_bind_source;

Result<ContainerBinds> check_container_binds(const std::string& workspace,
                                             const std::vector<runtime::ContainerMount>& mounts,
                                             const policies::mount::MountAllowlist& allowlist) {
    TARN_TRY(real, policies::mount::validate_workspace(workspace, allowlist));
    // As for a host shell, the places that hold the workspace the user chose stay out of its
    // judgement.
    const policies::mount::KeptPlaces kept(real);
    ContainerBinds binds;
    // `real` only seeds the kept places; the path judged is the one passed in, with true asking
    // for write access, as !mount.readonly does below.
    TARN_TRY(checked_workspace, validate_bind_source(workspace, true, kept, allowlist));
    binds.workspace = std::move(checked_workspace);
    for (const auto& mount : mounts) {
        TARN_TRY(source, validate_bind_source(mount.host_path, !mount.readonly, kept, allowlist));
        binds.mounts.push_back({std::move(source), mount.container_path, mount.readonly});
    }
    return binds;
}

} // namespace tarn::containers::mounts
