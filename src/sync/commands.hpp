#pragma once

#include "commands/registry.hpp"

namespace tarn::sync {

// The local sync commands: pull cursor, change queue, snapshot and manifest apply. Each runs on
// the blocking pool with its own connection; none takes the write guard or waits for a gate.
void add_commands(commands::Registry& registry);

} // namespace tarn::sync
