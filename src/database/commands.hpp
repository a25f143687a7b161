#pragma once

#include "app/commands/registry.hpp"

namespace tarn::app_db {

// Registers `app_db_prepare`.
void add_commands(command_registry::Registry& registry);

}  // namespace tarn::app_db
