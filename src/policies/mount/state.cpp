/*
 * Guards one allowlist with a shared mutex: readers copy it under a shared lock, a replacement
 * moves in under an exclusive one.
 */
#include "policies/mount/state.hpp"

#include <mutex>

namespace tarn::policies::mount {

// allowlist_ is built from managed_root_, which must stay declared before it.
MountPolicyState::MountPolicyState(std::filesystem::path managed_workspaces_root)
    : managed_root_(std::move(managed_workspaces_root)),
      allowlist_(initial_allowlist(managed_root_)) {}

MountAllowlist MountPolicyState::current_allowlist() const {
    std::shared_lock lock(mutex_);
    return allowlist_;
}

void MountPolicyState::replace_allowlist(MountAllowlist allowlist) {
    MountAllowlist normalized = normalize_allowlist(std::move(allowlist), managed_root_);
    std::unique_lock lock(mutex_);
    allowlist_ = std::move(normalized);
}

}  // namespace tarn::policies::mount
