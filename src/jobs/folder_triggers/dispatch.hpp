#pragma once

#include <filesystem>
#include <string>
#include <variant>

#include "jobs/clock.hpp"
#include "jobs/dispatch_notice.hpp"
#include "jobs/folder_triggers/run_control.hpp"
#include "platform/result.hpp"

namespace tarn::jobs::folder_triggers {

inline constexpr std::string_view kPausedTooOften = "The task ran too often, so Vesk paused it.";

struct Dispatched {
    std::string dispatch_id;
};
// Not now: the task has as many open dispatches as it may, or the slot was taken.
struct Deferred {};
// Never: the task is gone, disabled, no longer on that folder, or was just paused.
struct Skipped {};

using FolderDispatchOutcome = std::variant<Dispatched, Deferred, Skipped>;

// One attempt for one run: reloads the task, holds it to its policy and inserts its
// "folder.changed" dispatch. Errors: the connection's, "Failed to reload folder task: {}", the
// task decoding's, "Failed to check active folder task runs: {}",
// "Failed to check folder task run rate: {}", "Failed to pause folder task: {}",
// "Failed to encode folder trigger event: {}", "Failed to queue folder task run: {}".
Result<FolderDispatchOutcome> create_folder_dispatch(const std::filesystem::path& database,
                                                     const PendingFolderRun& run,
                                                     const Clock& clock);

// Dispatches every run due at `now`; failed and deferred runs come back 2 seconds later. The
// caller holds the write gate.
void flush_due_runs(const DispatchNotice& notice, const std::filesystem::path& database,
                    PendingRuns& runs, Instant now, const Clock& clock);

// "1 file changed." or "{} files changed.".
std::string changed_files_summary(std::uint64_t matched);

} // namespace tarn::jobs::folder_triggers
