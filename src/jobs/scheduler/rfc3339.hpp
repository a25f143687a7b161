#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace tarn::jobs::scheduler {

// An RFC 3339 date-time ("2026-01-31T08:15:02.123Z", "2026-01-31T10:15:02+02:00"; any number of
// fraction digits, kept to the nanosecond) as an instant; none for any other text.
std::optional<std::chrono::sys_time<std::chrono::nanoseconds>> parse_rfc3339(std::string_view text);

} // namespace tarn::jobs::scheduler
