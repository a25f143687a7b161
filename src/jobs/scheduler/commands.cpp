#include "jobs/scheduler/commands.hpp"

#include "commands/command_names.hpp"
#include "jobs/folder_triggers/state.hpp"
#include "jobs/scheduler/dispatch_now.hpp"
#include "jobs/scheduler/state.hpp"
#include "platform/try.hpp"

namespace tarn::jobs::scheduler {

namespace {

namespace asio = boost::asio;
using namespace commands::names;

asio::awaitable<CommandResult> refresh_both_loops(Args args) {
    TARN_CO_TRY(scheduler, args.state<ScheduledJobSchedulerState>("schedulerState"));
    TARN_CO_TRY(watcher, args.state<folder_triggers::TaskFolderWatcherState>("watcherState"));
    scheduler->refresh();
    watcher->refresh();
    co_return Json(nullptr);
}

} // namespace

void add_commands(commands::Registry& registry) {
    registry.add_async(
        "scheduled_job_dispatch_now", [](Args args) -> asio::awaitable<CommandResult> {
            TARN_CO_TRY(sync, args.state<database::write_gate::SyncRuntimeState>("syncState"));
            TARN_CO_TRY(job_id, args.required<std::string>("jobId"));
            const auto notice = app_dispatch_notice(args.app());
            const auto clock = system_clock();
            TARN_CO_TRY(id, co_await scheduled_job_dispatch_now(args.app().paths(), *sync, job_id,
                                                                notice, clock));
            co_return Json(std::move(id));
        });
    registry.add_async("scheduled_jobs_refresh", refresh_both_loops);
    registry.add_async("playbook_scheduler_refresh", refresh_both_loops);
}

} // namespace tarn::jobs::scheduler
