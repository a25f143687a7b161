#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace tarn::jobs::scheduler {

// An instant as whole seconds, which reach every year from 0000 to 9999, and its fraction.
struct Rfc3339Instant {
    std::chrono::sys_seconds seconds;
    std::chrono::nanoseconds fraction; // under a second
};

// An RFC 3339 date-time ("2026-01-31T08:15:02.123Z", "2026-01-31T10:15:02+02:00"; any number of
// fraction digits, kept to the nanosecond); none for any other text.
std::optional<Rfc3339Instant> read_rfc3339(std::string_view text);

} // namespace tarn::jobs::scheduler
