#pragma once

#include "commands/registry.hpp"
#include "database/app_db.hpp"

namespace tarn::database {

// Registers `app_db_prepare`, which runs `on_current_schema` after every preparation that leaves
// the schema current.
void add_commands(commands::Registry& registry, CurrentSchemaStep on_current_schema);

} // namespace tarn::database
