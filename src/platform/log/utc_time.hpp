#pragma once

#include <chrono>
#include <string>

namespace tarn::platform::log {

// RFC 3339 in UTC with exactly three fractional digits and "Z", e.g. "2024-05-01T09:30:00.042Z".
std::string format_utc_millis(std::chrono::system_clock::time_point time);

// RFC 3339 in UTC with the offset "+00:00": no fraction for a whole second, otherwise the fewest
// of 3, 6 or 9 digits that hold it exactly ("2024-05-01T09:30:00.042+00:00").
std::string format_utc_offset(std::chrono::system_clock::time_point time);

} // namespace tarn::platform::log
