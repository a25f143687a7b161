#include "jobs/scheduler/wait_duration.hpp"

#include "jobs/scheduler/rfc3339.hpp"

namespace tarn::jobs::scheduler {

std::chrono::nanoseconds
parse_scheduler_wait_duration(const std::optional<std::string>& next_run_at,
                              std::chrono::system_clock::time_point now) {
    if (!next_run_at) {
        return kIdleSchedulerWait;
    }
    const auto next = parse_rfc3339(*next_run_at);
    if (!next) {
        return kIdleSchedulerWait;
    }
    const auto remaining = *next - std::chrono::time_point_cast<std::chrono::nanoseconds>(now);
    return remaining > std::chrono::nanoseconds::zero() ? remaining
                                                        : std::chrono::nanoseconds::zero();
}

} // namespace tarn::jobs::scheduler
