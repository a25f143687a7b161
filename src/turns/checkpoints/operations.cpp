/*
 * Carries out the checkpoint operations for one turn, named by conversation and turn. Each finds
 * the turn's folder, takes the lock on it and passes the folder to the code that captures,
 * restores or counts. The lock lasts until the result is built, so one operation's reads and
 * writes of the index aren't mixed with another's.
 */
#include "turns/checkpoints/operations.hpp"

#include "platform/try.hpp"
#include "turns/checkpoints/capture.hpp"
#include "turns/checkpoints/reply_end.hpp"
#include "turns/checkpoints/restore.hpp"
#include "turns/checkpoints/store.hpp"
#include "turns/checkpoints/turn_lock.hpp"

namespace tarn::turns::checkpoints {

Result<std::uint64_t> checkpoint_turn_files(const platform::shell::AppPaths& paths,
                                            const std::string& conversation_id,
                                            const std::string& turn_id,
                                            const std::vector<std::string>& file_paths,
                                            const std::optional<std::string>& workspace_root) {
    // A folder that can't be determined ends the call before a lock is taken.
    TARN_TRY(directory, turn_dir(paths, conversation_id, turn_id));
    TurnLock lock(directory);
    return capture_turn_files(directory, file_paths, workspace_root);
}

Result<RestoreTurnCheckpointResult> restore_turn_checkpoint(const platform::shell::AppPaths& paths,
                                                            const std::string& conversation_id,
                                                            const std::string& turn_id) {
    TARN_TRY(directory, turn_dir(paths, conversation_id, turn_id));
    TurnLock lock(directory);
    // The reply's end is passed on as a result, even a failed one. The restore can then report a
    // missing checkpoint or an earlier undo first, and refuses on a failed lookup before it
    // touches a file.
    return restore_turn_files(directory, reply_ended_at(paths, conversation_id, turn_id));
}

Result<std::uint64_t> turn_checkpoint_file_count(const platform::shell::AppPaths& paths,
                                                 const std::string& conversation_id,
                                                 const std::string& turn_id) {
    TARN_TRY(directory, turn_dir(paths, conversation_id, turn_id));
    TurnLock lock(directory);
    // Gives 0 for a turn without a folder.
    return count_turn_files(directory);
}

} // namespace tarn::turns::checkpoints
