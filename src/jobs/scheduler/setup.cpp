/*
 * Creates the scheduler's shared state and hands it, with the sync state, to the generic
 * spawn_loop, which runs run_scheduler_loop.
 */
#include "jobs/scheduler/setup.hpp"

#include "jobs/log_targets.hpp"
#include "jobs/scheduler/loop.hpp"
#include "jobs/spawn_loop.hpp"

namespace tarn::jobs::scheduler {

void spawn_processor(const platform::shell::AppHandle& app,
                     const std::shared_ptr<ScheduledJobSchedulerState>& state,
                     const std::shared_ptr<database::write_gate::SyncRuntimeState>& sync) {
    spawn_loop(app, state, sync, kSchedulerLogTarget, "scheduled-job-scheduler",
               run_scheduler_loop);
}

void start_time_scheduler(const platform::shell::AppHandle& app,
                          const std::shared_ptr<database::write_gate::SyncRuntimeState>& sync) {
    auto state = std::make_shared<ScheduledJobSchedulerState>();
    // The app and the loop hold the same object, which is how stop_dispatchers later reaches the
    // running loop through app.state.
    app.manage(state);
    spawn_processor(app, state, sync);
}

} // namespace tarn::jobs::scheduler
