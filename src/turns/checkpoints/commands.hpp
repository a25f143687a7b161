#pragma once

#include "commands/registry.hpp"

namespace tarn::turns::checkpoints {

// `checkpoint_turn_files`, `restore_turn_checkpoint` and `turn_checkpoint_file_count`; their file
// work runs on the blocking pool.
void add_commands(commands::Registry& registry);

} // namespace tarn::turns::checkpoints
