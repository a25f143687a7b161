/*
 * Turns collected folder changes into dispatch rows, within the limits of each task. The flush
 * takes every due run out of the pending map and makes one attempt for it: reload the task, check
 * its open dispatches, check its hourly rate, then insert. The outcome decides what follows: a
 * dispatched run is announced, a deferred or failed one goes back into the map, and a skipped one
 * is dropped. The checks and the insert are separate statements, so they rely on the caller's
 * write gate to keep other writers from adding a dispatch in between.
 */
#include "jobs/folder_triggers/dispatch.hpp"

#include <chrono>

#include <fmt/format.h>

#include "jobs/database.hpp"
#include "jobs/dispatch_id.hpp"
#include "jobs/folder_triggers/task_loading.hpp"
#include "jobs/insert_dispatch.hpp"
#include "jobs/log_targets.hpp"
#include "platform/log/logger.hpp"
#include "platform/log/utc_time.hpp"
#include "platform/sqlite/values.hpp"
#include "platform/try.hpp"

namespace tarn::jobs::folder_triggers {

namespace {

using platform::sqlite::Connection;
using platform::sqlite::prepare_bound;
using platform::sqlite::step_row;

// Reads the task afresh because it may have been edited since the run was collected. A deleted or
// disabled task, or one with another trigger kind, gives an empty optional, not an error.
Result<std::optional<FolderTask>> reload_task(Connection& db, const std::string& id) {
    constexpr std::string_view kFailed = "Failed to reload folder task";
    const std::string sql =
        fmt::format("SELECT {} FROM scheduled_jobs WHERE id = ?1 AND enabled = 1 AND "
                    "trigger_kind = 'folder.changed' LIMIT 1",
                    kFolderTaskColumns);
    TARN_TRY(statement, prepare_bound(db, sql, {id}, kFailed));
    TARN_TRY(has_row, step_row(statement, kFailed));
    if (!has_row) {
        return std::optional<FolderTask>();
    }
    return folder_task_from_row(statement);
}

// The one number a "SELECT COUNT(*) …" answers, its texts bound to ?1, ?2, ….
Result<std::int64_t> count(Connection& db, std::string_view sql, std::initializer_list<Json> values,
                           std::string_view failure) {
    TARN_TRY(statement, prepare_bound(db, sql, values, failure));
    TARN_TRY(has_row, step_row(statement, failure));
    return has_row ? statement.column_int64(0) : 0;
}

// Clearing `enabled` also stops later runs of this task, because reload_task finds enabled rows
// only.
Status pause_task(Connection& db, const std::string& id, const std::string& now_text) {
    return platform::sqlite::run_bound(
        db, "UPDATE scheduled_jobs SET enabled = 0, last_error = ?2, updated_at = ?3 WHERE id = ?1",
        {id, kPausedTooOften, now_text}, "Failed to pause folder task");
}

// True when the row went in, false when the task's slot at that millisecond exists.
Result<bool> insert_folder_dispatch(Connection& db, const FolderTask& task, const std::string& id,
                                    const std::string& event, const std::string& summary,
                                    const std::string& triggered_at) {
    const DispatchTrigger trigger{.origin_kind = "folder.changed",
                                  .trigger_kind = "folder.changed",
                                  .trigger_event_json = event,
                                  .summary = summary,
                                  .scheduled_for = triggered_at};
    // With Skip, a duplicate comes back as false instead of an error, and the caller can defer the
    // run.
    return insert_dispatch(db, id, task, task.payload_json, trigger, OnDuplicate::Skip,
                           "Failed to queue folder task run");
}

} // namespace

std::string changed_files_summary(std::uint64_t matched) {
    return matched == 1 ? std::string("1 file changed.")
                        : fmt::format("{} files changed.", matched);
}

Result<FolderDispatchOutcome> create_folder_dispatch(const std::filesystem::path& database,
                                                     const PendingFolderRun& run,
                                                     const Clock& clock) {
    TARN_TRY(db, open_dispatcher_connection(database));
    TARN_TRY(reloaded, reload_task(db, run.task.id));
    // Changes collected under another root do not belong to the task as it is now, so the run is
    // dropped.
    if (!reloaded || reloaded->root_dir != run.task.root_dir) {
        return FolderDispatchOutcome(Skipped{});
    }
    const FolderTask& task = *reloaded;
    TARN_TRY(open_runs, count(db,
                              "SELECT COUNT(*) FROM scheduled_job_dispatches WHERE job_id = ?1 AND "
                              "status IN ('pending', 'running')",
                              {task.id}, "Failed to check active folder task runs"));
    // Pending rows count as well as running ones: with a limit of 1, a single dispatch still
    // waiting to start defers this run. This check comes before the rate check, so a busy task is
    // deferred rather than paused.
    if (open_runs >= effective_concurrent_runs(task.policy)) {
        return FolderDispatchOutcome(Deferred{});
    }
    const auto now = clock();
    // The window slides with the clock: at 14:30 it reaches back to 13:30, not to the start of the
    // hour.
    const std::string cutoff = platform::log::format_utc_millis(now - std::chrono::hours(1));
    TARN_TRY(recent_runs,
             count(db,
                   "SELECT COUNT(*) FROM scheduled_job_dispatches WHERE job_id = ?1 AND "
                   "origin_kind = 'folder.changed' AND created_at >= ?2 AND "
                   "status != 'cancelled'",
                   {task.id, cutoff}, "Failed to check folder task run rate"));
    // Reaching the limit is enough: with a limit of 10 and 10 dispatches in the last hour, the
    // next attempt inserts nothing and pauses the task. Cancelled dispatches are not counted.
    if (recent_runs >= effective_runs_per_hour(task.policy)) {
        TARN_CHECK(pause_task(db, task.id, platform::log::format_utc_millis(now)));
        return FolderDispatchOutcome(Skipped{});
    }
    // The list and the summary both start from the same raw changes and coalesce them the same
    // way, so the counts agree with the files listed.
    FolderChangedTriggerEvent event{
        task.root_name, task.root_path, platform::log::format_utc_millis(clock()),
        coalesce_changes(run.changes), summarize_changes(run.changes, run.ignored)};
    const std::string id = new_dispatch_id(kFolderDispatchPrefix);
    std::string event_text;
    // An exception while encoding becomes an error result, which the flush logs and retries like
    // any other failure.
    try {
        event_text = trigger_event_json(event).dump();
    } catch (const std::exception& e) {
        return fail(fmt::format("Failed to encode folder trigger event: {}", e.what()));
    }
    TARN_TRY(inserted, insert_folder_dispatch(db, task, id, event_text,
                                              changed_files_summary(event.summary.matched),
                                              event.triggered_at));
    // No row went in, so no id may be announced; the run is tried again later.
    if (!inserted) {
        return FolderDispatchOutcome(Deferred{});
    }
    return FolderDispatchOutcome(Dispatched{id});
}

void flush_due_runs(const DispatchNotice& notice, const std::filesystem::path& database,
                    PendingRuns& runs, Instant now, const Clock& clock) {
    // Walks a list of ids, not the map itself, because the body erases entries and puts some back.
    for (const auto& id : due_run_ids(runs, now)) {
        auto found = runs.find(id);
        if (found == runs.end()) {
            continue;
        }
        // The run leaves the map before the attempt, so each outcome that should be retried has to
        // put it back. The move must come before the erase, which ends the entry's life.
        PendingFolderRun run = std::move(found->second);
        runs.erase(found);
        auto outcome = create_folder_dispatch(database, run, clock);
        if (!outcome) {
            TARN_LOG_WARN(kFolderWatcherLogTarget, "[task-folder-watcher] dispatch failed: {}",
                          outcome.error());
            // The attempt took the run by const reference, so its changes are still complete here.
            requeue_deferred_run(runs, std::move(run), now);
        } else if (const auto* dispatched = std::get_if<Dispatched>(&*outcome)) {
            // Announced only after the insert succeeded, so a listener can find the row. A skipped
            // run matches no branch and is gone.
            notice(dispatched->dispatch_id);
        } else if (std::holds_alternative<Deferred>(*outcome)) {
            requeue_deferred_run(runs, std::move(run), now);
        }
    }
    purge_empty_runs(runs);
}

} // namespace tarn::jobs::folder_triggers
