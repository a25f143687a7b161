#pragma once

#include "commands/registry.hpp"

namespace tarn::turns::queue {

// The twelve asynchronous `turn_queue_*` commands.
void add_commands(commands::Registry& registry);

} // namespace tarn::turns::queue
