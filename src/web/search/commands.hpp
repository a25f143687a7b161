#pragma once

#include "commands/registry.hpp"

namespace tarn::web::search {

// tool_web_search and container_web_search: the same search on this machine, the second with
// the agent's id besides; both answer a tool result.
void add_commands(commands::Registry& registry);

} // namespace tarn::web::search
