#pragma once

#include "commands/registry.hpp"

namespace tarn::containers::runtime {

// detect_container_runtime_status, detect_container_runtime, stop_container, start_container.
void add_commands(commands::Registry& registry);

} // namespace tarn::containers::runtime
