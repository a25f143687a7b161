#pragma once

#include "platform/log/record.hpp"

#include <string>

namespace tarn::platform::log {

enum class ColourStyle { automatic, always, never };

// The value of the style variable, or null when unset: "always", "never", anything else automatic.
ColourStyle parse_colour_style(const char* value);
bool colour_enabled(ColourStyle style, bool stream_is_terminal);

// "[<time> <LEVEL> <target>] <message>\n": level left-aligned in five columns, further message
// lines indented by four spaces. With colour, only the level name is coloured.
std::string format_text_line(const LogRecord& record, bool colour);

} // namespace tarn::platform::log
