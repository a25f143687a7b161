#include "jobs/folder_triggers/loop.hpp"

#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "jobs/folder_triggers/dispatch.hpp"
#include "jobs/folder_triggers/event_queue.hpp"
#include "jobs/folder_triggers/run_control.hpp"
#include "jobs/folder_triggers/watch_set.hpp"
#include "platform/log/logger.hpp"

namespace tarn::jobs::folder_triggers {

namespace {

namespace asio = boost::asio;
using Steady = std::chrono::steady_clock;

constexpr std::string_view kLogTarget = "vesk_tarn_lib::task_folder_watcher";

struct Wake {
    bool refresh = false;
    bool events = false;
};

// Waits for the first of a refresh, queued events or `until`; a refresh or an event taken while
// another source won is still reported.
asio::awaitable<Wake> wait_for_wake(platform::runtime::WakeOneNotifier& refresh,
                                    platform::runtime::WakeOneNotifier& events,
                                    Steady::time_point until) {
    Wake wake{refresh.try_take(), events.try_take()};
    if (wake.refresh || wake.events) {
        co_return wake;
    }
    asio::steady_timer timer(co_await asio::this_coro::executor, until);
    auto [order, refresh_error, events_error, timer_error] =
        co_await asio::experimental::make_parallel_group(refresh.async_wait(asio::deferred),
                                                         events.async_wait(asio::deferred),
                                                         timer.async_wait(asio::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    (void)order;
    (void)timer_error;
    co_return Wake{!refresh_error, !events_error};
}

struct WatcherTask {
    WatcherLoop loop;
    std::shared_ptr<FolderEventQueue> events;
    ActiveWatchSet active = ActiveWatchSet::empty();
    PendingScans scans;
    PendingRuns runs;
    bool needs_reload = true;

    asio::awaitable<void> reload() {
        process_snapshot_refresh(active, runs, Steady::now());
        std::optional<Result<ActiveWatchSet>> rebuilt;
        {
            auto guard = co_await loop.sync->acquire_db_write();
            rebuilt.emplace(rebuild_watchers(loop.database, events));
        }
        if (*rebuilt) {
            active = std::move(**rebuilt);
        } else {
            TARN_LOG_WARN(kLogTarget, "[task-folder-watcher] refresh failed: {}", rebuilt->error());
        }
        needs_reload = false;
    }

    asio::awaitable<void> run_due_work(bool idle) {
        const auto now = Steady::now();
        process_due_scans(active, scans, runs, now);
        {
            auto guard = co_await loop.sync->acquire_db_write();
            flush_due_runs(loop.notice, loop.database, runs, now, loop.clock);
        }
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
            if (state.stop_requested()) {
                break;
            }
            if (needs_reload) {
                co_await reload();
            }
            const auto deadline = earliest_due(scans, runs);
            const auto until = deadline.value_or(Steady::now() + kIdleWatcherWait);
            const Wake wake = co_await wait_for_wake(*state.notify(), events->ready(), until);
            if (state.stop_requested()) {
                break;
            }
            if (wake.refresh) {
                needs_reload = true;
            }
            if (wake.events) {
                const auto now = Steady::now();
                for (auto& event : events->drain()) {
                    process_folder_event(active, std::move(event), scans, now);
                }
            }
            if (Steady::now() >= until) {
                co_await run_due_work(!deadline.has_value());
            }
        }
        active = ActiveWatchSet::empty();
        state.mark_finished();
    }
};

} // namespace

asio::awaitable<void> run_folder_watcher_loop(WatcherLoop loop) {
    const auto executor = co_await asio::this_coro::executor;
    WatcherTask task;
    task.loop = std::move(loop);
    task.events = std::make_shared<FolderEventQueue>(executor);
    co_await task.run();
}

} // namespace tarn::jobs::folder_triggers
