#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace tarn::jobs::scheduler {

inline constexpr std::chrono::seconds kIdleSchedulerWait{30};

// The wait before the next pass: 30 seconds without a next run time or when it is not
// RFC 3339; otherwise the time from `now` to it, zero when it is not in the future and at most
// the longest wait (a run centuries ahead).
std::chrono::nanoseconds
parse_scheduler_wait_duration(const std::optional<std::string>& next_run_at,
                              std::chrono::system_clock::time_point now);

} // namespace tarn::jobs::scheduler
