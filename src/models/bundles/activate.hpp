#pragma once

#include <filesystem>
#include <string_view>

#include "platform/result.hpp"

namespace tarn::models::bundles {

// Swaps the staged folder into place by renames: an existing bundle moves aside to
// "{name}.backup-{id}" first and comes back if the swap fails; it is removed once the swap has
// succeeded. `label` names the service in messages.
Status activate_staged_bundle(const std::filesystem::path& staged_dir,
                              const std::filesystem::path& bundle_dir, std::string_view label);

} // namespace tarn::models::bundles
