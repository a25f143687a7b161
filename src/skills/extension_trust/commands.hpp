#pragma once

#include "commands/registry.hpp"

namespace tarn::skills::extension_trust {

// extension_verify_package_trust, extension_load_secrets, extension_save_secrets and
// extension_delete_secrets.
void add_commands(commands::Registry& registry);

} // namespace tarn::skills::extension_trust
