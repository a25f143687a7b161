#include "jobs/scheduler/setup.hpp"

#include "jobs/log_targets.hpp"
#include "jobs/scheduler/loop.hpp"
#include "platform/log/logger.hpp"
#include "tool_support/platform_paths.hpp"

namespace tarn::jobs::scheduler {

void spawn_processor(const platform::shell::AppHandle& app,
                     const std::shared_ptr<ScheduledJobSchedulerState>& state,
                     const std::shared_ptr<sync_runtime::SyncRuntimeState>& sync) {
    auto database = platform_paths::app_database_path(app.paths());
    if (!database) {
        TARN_LOG_WARN(kSchedulerLogTarget,
                      "[scheduled-job-scheduler] failed to resolve database path: {}",
                      database.error());
        return;
    }
    app.runtime().spawn(run_scheduler_loop(
        {std::move(*database), sync, state, app_dispatch_notice(app), system_clock()}));
}

void start_time_scheduler(const platform::shell::AppHandle& app,
                          const std::shared_ptr<sync_runtime::SyncRuntimeState>& sync) {
    auto state = std::make_shared<ScheduledJobSchedulerState>();
    app.manage(state);
    spawn_processor(app, state, sync);
}

} // namespace tarn::jobs::scheduler
