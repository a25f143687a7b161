#pragma once

#include "commands/registry.hpp"

namespace tarn::sync::auth {

// sync_load_auth_state, sync_save_auth_state and sync_clear_auth_state on the managed
// `AuthStateStore`.
void add_commands(commands::Registry& registry);

} // namespace tarn::sync::auth
