/*
 * Declares the function that adds the managed-service commands to the registry.
 */
#pragma once

#include "commands/registry.hpp"

namespace tarn::managed_services {

void add_commands(commands::Registry& registry);

} // namespace tarn::managed_services
