#pragma once

#include "commands/registry.hpp"

namespace tarn::workspace::scan {

// context_scout_scan and context_scout_collect_files, both run on the blocking pool.
void add_commands(commands::Registry& registry);

} // namespace tarn::workspace::scan
