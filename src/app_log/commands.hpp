#pragma once

#include "commands/registry.hpp"

namespace tarn::app_log {

// app_get_log_path, app_log_event and app_log_events.
void add_commands(commands::Registry& registry);

} // namespace tarn::app_log
