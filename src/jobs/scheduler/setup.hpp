#pragma once

#include <memory>

#include "database/write_gate/sync_runtime.hpp"
#include "platform/shell/app.hpp"

namespace tarn::jobs::scheduler {

// Set-up step: registers `ScheduledJobSchedulerState` and starts the time scheduler on the
// async runtime. When the database path cannot be resolved it logs
// "[scheduled-job-scheduler] failed to resolve database path: {}" and starts nothing.
void start_time_scheduler(const platform::shell::AppHandle& app,
                          const std::shared_ptr<sync_runtime::SyncRuntimeState>& sync);

} // namespace tarn::jobs::scheduler
