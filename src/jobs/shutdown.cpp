/*
 * Ends both background loops at quit in two rounds, first the stop requests and then the waits,
 * under one common deadline.
 */
#include "jobs/shutdown.hpp"

#include "jobs/folder_triggers/state.hpp"
#include "jobs/scheduler/state.hpp"

namespace tarn::jobs {

void stop_dispatchers(const platform::shell::AppHandle& app, std::chrono::milliseconds timeout) {
    auto scheduler = app.state<scheduler::ScheduledJobSchedulerState>();
    auto watcher = app.state<folder_triggers::TaskFolderWatcherState>();
    // Both are asked before either is waited for, so they wind down side by side.
    if (scheduler) {
        scheduler->request_stop();
    }
    if (watcher) {
        watcher->request_stop();
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Measured anew at each call: of 2000 ms, a scheduler that takes 1500 leaves the watcher 500,
    // and a passed deadline gives zero.
    auto left = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::max(deadline - std::chrono::steady_clock::now(),
                     std::chrono::steady_clock::duration::zero()));
    };
    if (scheduler) {
        (void)scheduler->wait_idle(left());
    }
    if (watcher) {
        (void)watcher->wait_idle(left());
    }
}

} // namespace tarn::jobs
