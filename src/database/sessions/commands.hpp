#pragma once

#include "app/commands/registry.hpp"

namespace tarn::sqlite_service {

// sqlite_open, sqlite_select, sqlite_execute and sqlite_close: synchronous commands whose work
// the main thread waits for on the async runtime.
void add_commands(command_registry::Registry& registry);

} // namespace tarn::sqlite_service
