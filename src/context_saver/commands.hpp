#pragma once

#include "commands/registry.hpp"

namespace tarn::context_saver {

// `context_saver_install_or_update` and `context_saver_get_status`.
void add_commands(commands::Registry& registry);

} // namespace tarn::context_saver
