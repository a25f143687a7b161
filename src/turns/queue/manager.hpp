#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/result.hpp"
#include "platform/runtime/async_mutex.hpp"
#include "platform/shell/paths.hpp"
#include "platform/try.hpp"
#include "turns/queue/change_log.hpp"
#include "turns/queue/core.hpp"

namespace tarn::turns::queue {

inline constexpr const char* kStoreFileName = "prompt_queues.json";

// The live queues and the files that keep them across restarts: prompt_queues.json, the whole
// store as of the last compaction, and prompt_queues.log, one synced line per change since then.
// Not thread-safe: it is shared as `SharedTurnQueue` and used only while that lock is held.
class TurnQueueManager {
public:
    // Loads prompt_queues.json from the application data folder (the config folder when the data
    // folder has no name), creating the folder when missing.
    static Result<TurnQueueManager> create(const platform::shell::AppPaths& paths);

    // The same in a given folder. The log's changes are applied to the file, and both are then
    // compacted into a new file and an empty log. A file that does not parse is copied aside as
    // "prompt_queues.<UTC time>.<uuid>.corrupt.json" and the store starts empty; a log line that
    // cannot be applied has the log copied aside as "prompt_queues.<UTC time>.<uuid>.corrupt.log"
    // and only the changes before it are kept; a last line cut short is a change whose write never
    // ended, and is left out. Failing to make a copy, or to read either file at all, is an error.
    static Result<TurnQueueManager> open(const std::filesystem::path& folder,
                                         Clock clock = std::chrono::system_clock::now);

    // Runs `operation` (TurnQueueCore& -> Result<R>) on a copy of the conversation's state,
    // appends what changed of its saved lists to the log and syncs it, and only then makes the
    // copy live. On any failure the live core is untouched.
    template <class Operation>
    std::invoke_result_t<Operation, TurnQueueCore&>
    commit_persisted(const std::string& conversation_id, Operation&& operation) {
        TurnQueueCore copy = core_.part(conversation_id);
        TARN_TRY(result, std::forward<Operation>(operation)(copy));
        TARN_CHECK(log_change(conversation_id, copy));
        core_.adopt(conversation_id, std::move(copy));
        compact_if_long();
        return result;
    }

    // Rewrites the whole file from the live core, atomically, and starts an empty log after it.
    Status compact();

    TurnQueueCore& core() { return core_; }
    const TurnQueueCore& core() const { return core_; }
    const std::filesystem::path& file_path() const { return file_path_; }
    std::filesystem::path log_path() const { return file_path_.parent_path() / kChangeLogFileName; }

private:
    TurnQueueManager(std::filesystem::path file_path, TurnQueueCore core)
        : file_path_(std::move(file_path)), core_(std::move(core)) {}

    // Writes `saved` as the whole file, atomically, and starts an empty log after it.
    Status write_store(const PersistedTurnQueues& saved);
    Status log_change(const std::string& conversation_id, const TurnQueueCore& changed);
    Status append_to_log(std::string_view line);
    // A long log is compacted at once rather than read whole at the next start.
    void compact_if_long();

    std::filesystem::path file_path_;
    TurnQueueCore core_;
    // The first line of a log begun now: it names the file text the log follows.
    std::string log_header_;
    // The log's length: 0 while there is none, unknown after a compaction that failed.
    std::optional<std::uintmax_t> log_size_ = 0;
};

// How the manager is registered with the shell: every command takes this lock first.
using SharedTurnQueue = platform::runtime::AsyncMutex<TurnQueueManager>;

} // namespace tarn::turns::queue
