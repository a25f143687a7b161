#include "jobs/scheduler/dispatch_now.hpp"

#include "jobs/scheduler/manual_dispatch.hpp"
#include "platform/shell/platform_paths.hpp"
#include "platform/try.hpp"

namespace tarn::jobs::scheduler {

boost::asio::awaitable<Result<std::string>>
scheduled_job_dispatch_now(const platform::shell::AppPaths& paths,
                           database::write_gate::SyncRuntimeState& sync, const std::string& job_id,
                           const DispatchNotice& notice, const Clock& clock) {
    co_await sync.wait_for_database_ready();
    auto guard = co_await sync.acquire_db_write();
    TARN_CO_TRY(database, platform::shell::app_database_path(paths));
    auto id = queue_manual_dispatch_with_db_path(database, job_id, clock);
    if (id) {
        notice(*id);
    }
    co_return id;
}

} // namespace tarn::jobs::scheduler
