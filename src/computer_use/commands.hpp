#pragma once

#include "commands/registry.hpp"

namespace tarn::computer_use {

// computer_use_status, computer_use_install_or_update, computer_use_start_daemon,
// computer_use_stop_daemon and computer_use_uninstall.
void add_commands(commands::Registry& registry);

} // namespace tarn::computer_use
