#pragma once

#include "commands/registry.hpp"

namespace tarn::database::write_gate {

// sync_set_database_ready, sync_set_background_work_enabled and sync_set_database_write_pause.
void add_commands(commands::Registry& registry);

} // namespace tarn::database::write_gate
