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

std::string format_utc_offset(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto since_epoch = duration_cast<nanoseconds>(time.time_since_epoch());
    auto seconds_part = duration_cast<seconds>(since_epoch);
    if (seconds_part > since_epoch) {
        seconds_part -= seconds(1);
    }
    const auto nanos = (since_epoch - seconds_part).count();
    const std::time_t whole = static_cast<std::time_t>(seconds_part.count());
    std::tm utc{};
    gmtime_r(&whole, &utc);
    std::string fraction;
    if (nanos % 1'000'000 == 0 && nanos != 0) {
        fraction = fmt::format(".{:03}", nanos / 1'000'000);
    } else if (nanos % 1'000 == 0 && nanos != 0) {
        fraction = fmt::format(".{:06}", nanos / 1'000);
    } else if (nanos != 0) {
        fraction = fmt::format(".{:09}", nanos);
    }
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}+00:00", utc.tm_year + 1900,
                       utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, fraction);
}

} // namespace tarn::platform::log
