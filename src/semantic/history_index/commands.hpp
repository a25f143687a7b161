#pragma once

#include "commands/registry.hpp"

namespace tarn::semantic::history_index {

// chat_history_reindex, semantic_history_search_freshness.
void add_commands(commands::Registry& registry);

} // namespace tarn::semantic::history_index
