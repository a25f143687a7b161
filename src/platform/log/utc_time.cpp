#include "platform/log/utc_time.hpp"

#include <fmt/format.h>

#include <ctime>

namespace tarn::platform::log {

std::string format_utc_millis(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto millis = floor<milliseconds>(time);
    const auto seconds = floor<std::chrono::seconds>(millis);
    const std::time_t whole = system_clock::to_time_t(seconds);
    std::tm utc{};
    gmtime_r(&whole, &utc);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", utc.tm_year + 1900,
                       utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                       (millis - seconds).count());
}

} // namespace tarn::platform::log
