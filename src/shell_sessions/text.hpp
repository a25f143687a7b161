#pragma once

#include <string>
#include <string_view>

namespace tarn::shell_sessions {

// Every "\r\n" as "\n".
std::string normalize_crlf(std::string_view text);

// Empty or only ASCII white space.
bool is_blank(std::string_view text);

} // namespace tarn::shell_sessions
