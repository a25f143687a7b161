#pragma once

#include <filesystem>
#include <shared_mutex>

#include "policies/mount/allowlist.hpp"

namespace tarn::policies::mount {

// The allowlist in force, kept in memory only; the interface replaces it at each start.
class MountPolicyState {
public:
    // Starts with the managed root as the only allowed root and the default patterns.
    explicit MountPolicyState(std::filesystem::path managed_workspaces_root);

    const std::filesystem::path& managed_workspaces_root() const { return managed_root_; }

    // A copy; validations run on it without holding the lock.
    MountAllowlist current_allowlist() const;

    // Normalised before the lock is taken, so the lock is held only for the swap.
    void replace_allowlist(MountAllowlist allowlist);

private:
    const std::filesystem::path managed_root_;
    mutable std::shared_mutex mutex_;
    MountAllowlist allowlist_;
};

}  // namespace tarn::policies::mount
