#pragma once

#include "commands/registry.hpp"

namespace tarn::skills::installed {

// The ten commands on installed skills, from skills_list_installed to
// skills_write_bundle_to_personal_library.
void add_commands(commands::Registry& registry);

} // namespace tarn::skills::installed
