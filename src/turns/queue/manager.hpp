#pragma once

#include <filesystem>
#include <type_traits>

#include "platform/result.hpp"
#include "platform/runtime/async_mutex.hpp"
#include "platform/shell/paths.hpp"
#include "platform/try.hpp"
#include "turns/queue/core.hpp"

namespace tarn::turns::queue {

inline constexpr const char* kStoreFileName = "prompt_queues.json";

// The live queues and the file that keeps them across restarts. Not thread-safe: it is shared
// as `SharedTurnQueue` and used only while that lock is held.
class TurnQueueManager {
public:
    // Loads prompt_queues.json from the application data folder (the config folder when the data
    // folder has no name), creating the folder when missing.
    static Result<TurnQueueManager> create(const platform::shell::AppPaths& paths);

    // The same in a given folder. A file that does not parse is copied aside as
    // "prompt_queues.<UTC time>.<uuid>.corrupt.json" and the store starts empty; failing to make
    // that copy, or to read the file at all, is an error.
    static Result<TurnQueueManager> open(const std::filesystem::path& folder,
                                         Clock clock = std::chrono::system_clock::now);

    // Runs `operation` (TurnQueueCore& -> Result<R>) on a copy of the live core, writes the copy
    // to the file and only then makes it live. On any failure the live core is untouched.
    template <class Operation>
    std::invoke_result_t<Operation, TurnQueueCore&> commit_persisted(Operation&& operation) {
        TurnQueueCore copy = core_;
        TARN_TRY(result, std::forward<Operation>(operation)(copy));
        TARN_CHECK(persist_core(copy));
        core_ = std::move(copy);
        return result;
    }

    // Rewrites the whole file from `core`, atomically.
    Status persist_core(const TurnQueueCore& core) const;

    TurnQueueCore& core() { return core_; }
    const TurnQueueCore& core() const { return core_; }
    const std::filesystem::path& file_path() const { return file_path_; }

private:
    TurnQueueManager(std::filesystem::path file_path, TurnQueueCore core)
        : file_path_(std::move(file_path)), core_(std::move(core)) {}

    std::filesystem::path file_path_;
    TurnQueueCore core_;
};

// How the manager is registered with the shell: every command takes this lock first.
using SharedTurnQueue = platform::runtime::AsyncMutex<TurnQueueManager>;

} // namespace tarn::turns::queue
