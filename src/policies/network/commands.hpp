#pragma once

#include "commands/registry.hpp"

namespace tarn::policies::network {

// refresh_network_guard_bundle, get_network_guard_config, set_network_guard_config.
void add_commands(commands::Registry& registry);

} // namespace tarn::policies::network
