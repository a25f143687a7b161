#pragma once

#include <string>
#include <vector>

#include "containers/runtime/container_info.hpp"
#include "platform/result.hpp"
#include "policies/mount/allowlist.hpp"

namespace tarn::containers::mounts {

// What a container is given: each folder where it really is when checked.
struct ContainerBinds {
    std::string workspace;
    std::vector<runtime::ContainerMount> mounts;
};

// The workspace (read-write) and each mount resolved now and checked by
// policies::mount::validate_bind_source, whose first refusal fails them all. Runs just before the
// engine does, which is then given the answers: a link put in a folder's place since it was saved
// is followed and judged here.
Result<ContainerBinds> check_container_binds(const std::string& workspace,
                                             const std::vector<runtime::ContainerMount>& mounts,
                                             const policies::mount::MountAllowlist& allowlist);

} // namespace tarn::containers::mounts
