#pragma once

#include "commands/registry.hpp"

namespace tarn::local_ai {

// `detect_local_ai`.
void add_commands(commands::Registry& registry);

} // namespace tarn::local_ai
