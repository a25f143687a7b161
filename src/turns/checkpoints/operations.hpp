#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.hpp"
#include "platform/shell/paths.hpp"
#include "turns/checkpoints/records.hpp"

namespace tarn::turns::checkpoints {

// `checkpoint_turn_files`: captures the paths before the turn changes them; answers the number
// of entries added. With `workspace_root`, a path that resolves outside it refuses the call.
Result<std::uint64_t> checkpoint_turn_files(const platform::shell::AppPaths& paths,
                                            const std::string& conversation_id,
                                            const std::string& turn_id,
                                            const std::vector<std::string>& file_paths,
                                            const std::optional<std::string>& workspace_root);

// `restore_turn_checkpoint`: puts the turn's captured files back, once, unless one of them changed
// after the answer `turn_id` was stored.
Result<RestoreTurnCheckpointResult> restore_turn_checkpoint(const platform::shell::AppPaths& paths,
                                                            const std::string& conversation_id,
                                                            const std::string& turn_id);

// `turn_checkpoint_file_count`: the number of paths an undo of the turn would put back (0 once it
// was undone).
Result<std::uint64_t> turn_checkpoint_file_count(const platform::shell::AppPaths& paths,
                                                 const std::string& conversation_id,
                                                 const std::string& turn_id);

} // namespace tarn::turns::checkpoints
