#pragma once

#include "commands/registry.hpp"

namespace tarn::app_db {

// Registers `app_db_prepare`.
void add_commands(commands::Registry& registry);

}  // namespace tarn::app_db
