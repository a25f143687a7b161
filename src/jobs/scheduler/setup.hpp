#pragma once

#include <memory>

#include "database/write_gate/sync_runtime.hpp"
#include "jobs/scheduler/state.hpp"
#include "platform/shell/app.hpp"

namespace tarn::jobs::scheduler {

// Resolves the database path and starts the loop on the async runtime with `state`'s
// notifier. When the path cannot be resolved it logs
// "[scheduled-job-scheduler] failed to resolve database path: {}" and starts nothing.
void spawn_processor(const platform::shell::AppHandle& app,
                     const std::shared_ptr<ScheduledJobSchedulerState>& state,
                     const std::shared_ptr<database::write_gate::SyncRuntimeState>& sync);

// Set-up step: registers `ScheduledJobSchedulerState` and spawns its processor.
void start_time_scheduler(const platform::shell::AppHandle& app,
                          const std::shared_ptr<database::write_gate::SyncRuntimeState>& sync);

} // namespace tarn::jobs::scheduler
