#pragma once

#include "commands/registry.hpp"

namespace tarn::skills::catalog {

// The fifteen skills_catalog_* and skills_* commands of the catalog.
void add_commands(commands::Registry& registry);

} // namespace tarn::skills::catalog
