#pragma once

#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace tarn::bench {

// When a process started, in milliseconds since the epoch: its start time in /proc (in clock
// ticks since boot, so 10 ms apart) moved onto the wall clock.
inline std::optional<double> process_started_at_ms(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(file, stat)) {
        return std::nullopt;
    }
    // The name in parentheses may hold spaces; the fields after it are plain numbers.
    const auto name_end = stat.rfind(')');
    if (name_end == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(stat.substr(name_end + 2));
    std::string field;
    // The start time is field 22 of the line, the 20th after the name.
    for (int index = 3; index < 22 && fields >> field; ++index) {
    }
    unsigned long long ticks = 0;
    if (!(fields >> ticks)) {
        return std::nullopt;
    }
    timespec boot{};
    timespec wall{};
    clock_gettime(CLOCK_BOOTTIME, &boot);
    clock_gettime(CLOCK_REALTIME, &wall);
    const double since_boot_ms = static_cast<double>(ticks) * 1000.0 / sysconf(_SC_CLK_TCK);
    const double boot_now_ms = boot.tv_sec * 1000.0 + boot.tv_nsec / 1e6;
    const double wall_now_ms = wall.tv_sec * 1000.0 + wall.tv_nsec / 1e6;
    return wall_now_ms - (boot_now_ms - since_boot_ms);
}

} // namespace tarn::bench
