#pragma once

#include "commands/registry.hpp"

namespace tarn::jobs::scheduler {

// scheduled_job_dispatch_now, scheduled_jobs_refresh, playbook_scheduler_refresh.
void add_commands(commands::Registry& registry);

} // namespace tarn::jobs::scheduler
