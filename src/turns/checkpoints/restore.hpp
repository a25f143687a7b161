#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/result.hpp"
#include "turns/checkpoints/records.hpp"
#include "turns/checkpoints/reply_end.hpp"

namespace tarn::turns::checkpoints {

// Puts every captured path back as it was before the turn: copies written back (with missing
// folders recreated), paths that did not exist removed, paths without a copy left alone; then
// marks the turn undone. Refused before anything is touched when the turn was already undone,
// when an entry held to a workspace resolves outside it, when `reply_ended` is an error, and
// when a path it would write over or remove changed after the reply ended.
Result<RestoreTurnCheckpointResult> restore_turn_files(const std::filesystem::path& turn_directory,
                                                       const Result<ReplyEnd>& reply_ended);

// The number of entries an undo of the turn would put back: 0 when the turn has no folder or
// was undone.
std::uint64_t count_turn_files(const std::filesystem::path& turn_directory);

} // namespace tarn::turns::checkpoints
