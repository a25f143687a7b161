#pragma once

#include "commands/registry.hpp"

namespace tarn::app::commands {

// Every command of the application, by name.
tarn::commands::Registry build_command_registry();

} // namespace tarn::app::commands
