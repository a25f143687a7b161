#pragma once

#include "commands/registry.hpp"

namespace tarn::local_ai {

// The local AI runtime, model inventory and Ollama pass-through commands.
void add_commands(commands::Registry& registry);

} // namespace tarn::local_ai
