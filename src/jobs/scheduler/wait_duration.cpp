/*
 * Turns the stored next run time into a sleep length, falling back to the idle wait when there is
 * no readable time.
 */
#include "jobs/scheduler/wait_duration.hpp"

#include "jobs/scheduler/rfc3339.hpp"
#include "platform/time/bounded_wait.hpp"

namespace tarn::jobs::scheduler {

std::chrono::nanoseconds
parse_scheduler_wait_duration(const std::optional<std::string>& next_run_at,
                              std::chrono::system_clock::time_point now) {
    if (!next_run_at) {
        return kIdleSchedulerWait;
    }
    const auto next = read_rfc3339(*next_run_at);
    if (!next) {
        return kIdleSchedulerWait;
    }
    // Whole seconds first: their difference holds for any year, where nanoseconds would wrap.
    const auto now_seconds = std::chrono::floor<std::chrono::seconds>(now);
    const auto whole = next->seconds - now_seconds;
    // Within the same second `whole` is zero and the fractions decide: next at .200 and now at
    // .700 leave -500 ms for the outer bounded_wait.
    if (whole < std::chrono::seconds::zero()) {
        return std::chrono::nanoseconds::zero();
    }
    return platform::time::bounded_wait<std::chrono::nanoseconds>(
        platform::time::bounded_wait<std::chrono::nanoseconds>(whole) + next->fraction -
        (now - now_seconds));
}

} // namespace tarn::jobs::scheduler
