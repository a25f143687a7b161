#pragma once

#include "app/commands/registry.hpp"

namespace tarn {

// Every command of the application, by name.
command_registry::Registry build_command_registry();

}  // namespace tarn
