#pragma once

#include "commands/registry.hpp"

namespace tarn::web::fetch {

// tool_web_fetch (from this machine) and container_web_fetch (from an agent's container
// network); both fetch on the blocking pool and answer a WebFetchResult.
void add_commands(commands::Registry& registry);

} // namespace tarn::web::fetch
