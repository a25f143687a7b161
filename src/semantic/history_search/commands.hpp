#pragma once

#include "commands/registry.hpp"

namespace tarn::semantic::history_search {

// Registers `chat_history_search` and `chat_history_fetch`.
void add_commands(commands::Registry& registry);

} // namespace tarn::semantic::history_search
