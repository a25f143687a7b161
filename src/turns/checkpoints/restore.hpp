#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/result.hpp"
#include "turns/checkpoints/records.hpp"

namespace tarn::turns::checkpoints {

// Puts every captured path back as it was before the turn: copies written back (with missing
// folders recreated), paths that did not exist removed, paths without a copy left alone. The
// checkpoint stays, so a restore can run again. Entries held to a workspace are all checked
// before anything is touched.
Result<RestoreTurnCheckpointResult> restore_turn_files(const std::filesystem::path& turn_directory);

// The number of entries of the turn; 0 when the turn has no folder.
std::uint64_t count_turn_files(const std::filesystem::path& turn_directory);

} // namespace tarn::turns::checkpoints
