#include "jobs/scheduler/loop.hpp"

#include <optional>

#include "jobs/log_targets.hpp"
#include "jobs/scheduler/claim.hpp"
#include "platform/log/logger.hpp"

namespace tarn::jobs::scheduler {

boost::asio::awaitable<void> run_scheduler_loop(SchedulerLoop loop) {
    auto& state = *loop.state;
    while (!state.stop_requested()) {
        co_await loop.sync->wait_for_background_work_enabled();
        co_await loop.sync->wait_for_database_ready();
        if (!state.begin_work()) {
            break;
        }
        std::optional<Result<ClaimDueDispatchesResult>> pass;
        {
            auto guard = co_await loop.sync->acquire_db_write();
            pass.emplace(claim_due_dispatches(loop.database, loop.clock));
        }
        std::chrono::nanoseconds wait = kSchedulerRetryWait;
        if (!*pass) {
            TARN_LOG_WARN(kSchedulerLogTarget, "[scheduled-job-scheduler] processor error: {}",
                          pass->error());
        } else if (!(*pass)->dispatch_ids.empty()) {
            emit_dispatches(loop.notice, (*pass)->dispatch_ids);
            wait = std::chrono::nanoseconds::zero();
        } else {
            wait = (*pass)->wait;
        }
        state.end_work();
        if (wait > std::chrono::nanoseconds::zero()) {
            co_await state.notify()->wait_for(wait);
        }
    }
}

} // namespace tarn::jobs::scheduler
