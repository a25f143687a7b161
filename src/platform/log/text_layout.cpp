#include "platform/log/text_layout.hpp"

#include "platform/log/utc_time.hpp"

#include <string_view>

namespace tarn::platform::log {

namespace {

std::string_view colour_code(Level level) {
    switch (level) {
    case Level::error:
        return "\x1b[31m";
    case Level::warn:
        return "\x1b[33m";
    case Level::info:
        return "\x1b[32m";
    case Level::debug:
        return "\x1b[34m";
    case Level::trace:
        return "\x1b[36m";
    }
    return {};
}

constexpr std::string_view kColourReset = "\x1b[0m";
constexpr std::size_t kLevelColumns = 5;

} // namespace

ColourStyle parse_colour_style(const char* value) {
    const std::string_view style = value == nullptr ? std::string_view{} : value;
    if (style == "always") {
        return ColourStyle::always;
    }
    if (style == "never") {
        return ColourStyle::never;
    }
    return ColourStyle::automatic;
}

bool colour_enabled(ColourStyle style, bool stream_is_terminal) {
    switch (style) {
    case ColourStyle::always:
        return true;
    case ColourStyle::never:
        return false;
    case ColourStyle::automatic:
        return stream_is_terminal;
    }
    return false;
}

std::string format_text_line(const LogRecord& record, bool colour) {
    const std::string_view name = level_name(record.level);
    std::string line;
    line.reserve(48 + record.target.size() + record.message.size());
    line += '[';
    line += format_utc_millis(record.time);
    line += ' ';
    if (colour) {
        line += colour_code(record.level);
        line += name;
        line += kColourReset;
    } else {
        line += name;
    }
    line.append(kLevelColumns > name.size() ? kLevelColumns - name.size() : 0, ' ');
    line += ' ';
    line += record.target;
    line += "] ";
    for (const char c : record.message) {
        line += c;
        if (c == '\n') {
            line += "    ";
        }
    }
    line += '\n';
    return line;
}

} // namespace tarn::platform::log
