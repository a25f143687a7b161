#pragma once

#include <spdlog/common.h>

#include <map>
#include <string>
#include <string_view>

namespace tarn::platform::log {

// Level threshold per target. Directives use spdlog's environment syntax: comma-separated
// "level" (everything) or "name=level" entries, level names as spdlog spells them
// (trace, debug, info, warn/warning, err/error, critical, off); unknown levels are skipped.
// A named directive applies to that target and to every target below it ("discord" also
// covers "discord::gateway"); the longest matching name wins.
class LevelFilter {
public:
    // Info for everything, warn for the Discord client and the instrumentation library.
    static LevelFilter defaults();
    static LevelFilter parse(std::string_view directives);
    // The value of the filter variable, or null when it is unset; unset or empty means defaults.
    static LevelFilter from_variable(const char* value);

    spdlog::level::level_enum level_for(std::string_view target) const;

private:
    spdlog::level::level_enum everything_ = spdlog::level::info;
    std::map<std::string, spdlog::level::level_enum, std::less<>> per_target_;
};

} // namespace tarn::platform::log
