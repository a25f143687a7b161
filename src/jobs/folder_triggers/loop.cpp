/*
 * Runs the folder watcher as one coroutine until a stop is requested. Each round rebuilds the
 * watch set if needed, sleeps until a refresh signal, a file event or the next due time, and then
 * handles whatever came. Events become pending scans, scans feed pending runs, and due runs are
 * flushed to the database under the write gate. Reloads and due work are bracketed by begin_work
 * and end_work on the shared state, and a refused begin ends the loop.
 */
#include "jobs/folder_triggers/loop.hpp"

#include "jobs/folder_triggers/dispatch.hpp"
#include "jobs/folder_triggers/event_queue.hpp"
#include "jobs/folder_triggers/run_control.hpp"
#include "jobs/folder_triggers/watch_set.hpp"
#include "jobs/log_targets.hpp"
#include "platform/log/logger.hpp"
#include "platform/runtime/wake_one_notifier.hpp"

namespace tarn::jobs::folder_triggers {

namespace {

namespace asio = boost::asio;
using Steady = std::chrono::steady_clock;

struct Wake {
    bool refresh = false;
    bool events = false;
};

// Waits for the first of a refresh, queued events or `until`; every one that came is reported.
asio::awaitable<Wake> wait_for_wake(platform::runtime::WakeOneNotifier& refresh,
                                    platform::runtime::WakeOneNotifier& events,
                                    Steady::time_point until) {
    // The order here fixes the meaning of the flags below: index 0 is the refresh, index 1 the
    // events.
    platform::runtime::WakeOneNotifier* const sources[] = {&refresh, &events};
    const auto taken = co_await platform::runtime::WakeOneNotifier::wait_any(sources, until);
    co_return Wake{taken[0], taken[1]};
}

struct WatcherTask {
    WatcherLoop loop;
    std::shared_ptr<FolderEventQueue> events;
    ActiveWatchSet active = ActiveWatchSet::empty();
    PendingScans scans;
    PendingRuns runs;
    bool needs_reload = true;

    asio::awaitable<void> reload() {
        // Needs the old watch set, so it must come before the rebuild replaces it. Pending runs
        // are kept across the reload.
        process_snapshot_refresh(active, runs, Steady::now());
        std::optional<Result<ActiveWatchSet>> rebuilt;
        {
            // The gate is held for the rebuild alone and released at the end of the block.
            auto guard = co_await loop.sync->acquire_db_write();
            rebuilt.emplace(rebuild_watchers(loop.database, events));
        }
        if (*rebuilt) {
            active = std::move(**rebuilt);
        } else {
            // The old watch set stays in use after a failure. The flag is cleared all the same, so
            // the next try waits for a refresh or an idle pass instead of looping at once.
            TARN_LOG_WARN(kFolderWatcherLogTarget, "[task-folder-watcher] refresh failed: {}",
                          rebuilt->error());
        }
        needs_reload = false;
    }

    asio::awaitable<void> run_due_work(bool idle) {
        const auto now = Steady::now();
        // Scans come before the flush and share its `now`, as both work on `runs`.
        process_due_scans(active, scans, runs, now);
        {
            auto guard = co_await loop.sync->acquire_db_write();
            flush_due_runs(loop.notice, loop.database, runs, now, loop.clock);
        }
        // Nothing was scheduled during the whole wait, so the folders are checked again and the
        // watchers rebuilt in the next round. The time is read anew because waiting for the gate
        // may have taken a while.
        if (idle) {
            process_snapshot_refresh(active, runs, Steady::now());
            needs_reload = true;
        }
    }

    asio::awaitable<void> run() {
        auto& state = *loop.state;
        while (!state.stop_requested()) {
            co_await loop.sync->wait_for_background_work_enabled();
            co_await loop.sync->wait_for_database_ready();
            if (needs_reload) {
                if (!state.begin_work()) {
                    break;
                }
                co_await reload();
                state.end_work();
            }
            const auto deadline = earliest_due(scans, runs);
            // Without a due scan or run the wait is still bounded, which is what leads to the idle
            // pass.
            const auto until = deadline.value_or(Steady::now() + kIdleWatcherWait);
            const Wake wake = co_await wait_for_wake(*state.notify(), events->ready(), until);
            if (state.stop_requested()) {
                break;
            }
            // Only marks the reload; it happens at the top of the next round, after both readiness
            // waits.
            if (wake.refresh) {
                needs_reload = true;
            }
            if (wake.events) {
                const auto now = Steady::now();
                for (auto& event : events->drain()) {
                    process_folder_event(active, std::move(event), scans, now);
                }
            }
            // An early wake by an event goes back to waiting, with a deadline recomputed from the
            // scans just queued.
            if (Steady::now() >= until) {
                if (!state.begin_work()) {
                    break;
                }
                // Idle is judged by the deadline taken before the wait, not by scans queued since.
                co_await run_due_work(!deadline.has_value());
                state.end_work();
            }
        }
        // Every way out of the loop ends here and drops the watch set.
        active = ActiveWatchSet::empty();
    }
};

} // namespace

asio::awaitable<void> run_folder_watcher_loop(WatcherLoop loop) {
    // The task lives in this coroutine's frame, so its state outlasts each suspension of run().
    WatcherTask task;
    task.loop = std::move(loop);
    task.events = std::make_shared<FolderEventQueue>();
    co_await task.run();
}

} // namespace tarn::jobs::folder_triggers
