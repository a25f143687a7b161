#pragma once

#include "commands/registry.hpp"

namespace tarn::app_log {

// app_get_log_path and app_log_event.
void add_commands(commands::Registry& registry);

} // namespace tarn::app_log
