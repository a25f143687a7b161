#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tarn::platform::log {

enum class Level { error, warn, info, debug, trace };

// "ERROR", "WARN", "INFO", "DEBUG" or "TRACE".
std::string_view level_name(Level level);

// One logger record as the layouts see it; the views live as long as the logging call.
struct LogRecord {
    Level level = Level::info;
    std::string_view target;
    std::string_view message;
    std::optional<std::string_view> file;
    std::optional<std::uint32_t> line;
    std::optional<std::string_view> module;
    std::chrono::system_clock::time_point time;
};

} // namespace tarn::platform::log
