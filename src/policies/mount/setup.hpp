#pragma once

#include "platform/result.hpp"
#include "platform/shell/app.hpp"

namespace tarn::policies::mount {

// Set-up step: creates the managed workspace root, then registers the mount policy that admits
// it. Errors: the root lookup's, "Failed to create managed workspace root: {}".
Status register_mount_policy(const platform::shell::AppHandle& app);

}  // namespace tarn::policies::mount
