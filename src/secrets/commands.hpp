#pragma once

#include "app/commands/registry.hpp"

namespace tarn::secrets {

// secret_save, secret_load and secret_delete.
void add_commands(command_registry::Registry& registry);

} // namespace tarn::secrets
