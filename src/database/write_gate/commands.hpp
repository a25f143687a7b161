#pragma once

#include "commands/registry.hpp"

namespace tarn::sync_runtime {

// sync_set_database_ready, sync_set_background_work_enabled and sync_set_database_write_pause.
void add_commands(commands::Registry& registry);

} // namespace tarn::sync_runtime
