#pragma once

#include "commands/registry.hpp"

namespace tarn::secrets {

// secret_save, secret_load and secret_delete.
void add_commands(commands::Registry& registry);

} // namespace tarn::secrets
