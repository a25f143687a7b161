#pragma once

#include "app/commands/registry.hpp"

namespace tarn::turns::queue {

// The twelve asynchronous `turn_queue_*` commands.
void add_commands(command_registry::Registry& registry);

} // namespace tarn::turns::queue
