#pragma once

#include "app/commands/registry.hpp"

namespace tarn::turn_queue {

// The twelve asynchronous `turn_queue_*` commands.
void add_commands(command_registry::Registry& registry);

} // namespace tarn::turn_queue
