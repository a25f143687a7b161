#pragma once

#include "commands/registry.hpp"

namespace tarn::semantic::memory {

// semantic_memory_search, semantic_memory_search_reindex.
void add_commands(commands::Registry& registry);

} // namespace tarn::semantic::memory
