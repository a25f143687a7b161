#pragma once

#include "commands/registry.hpp"

namespace tarn::turn_queue {

// The twelve asynchronous `turn_queue_*` commands.
void add_commands(commands::Registry& registry);

} // namespace tarn::turn_queue
