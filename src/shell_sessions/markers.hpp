#pragma once

#include <string>
#include <string_view>

// The text protocol that frames each command in a persistent shell.
namespace tarn::shell_sessions {

inline constexpr std::string_view kStartMarkerPrefix = "__VESK_SESSION_START__";
inline constexpr std::string_view kEndMarkerPrefix = "__VESK_SESSION_END__";
inline constexpr std::string_view kExitTag = "__EXIT=";
inline constexpr std::string_view kCwdTag = "__CWD=";
inline constexpr std::string_view kTruncationNotice = "[output truncated]";

// A fresh command token: a random version-4 UUID as 32 lower-case hexadecimal digits.
std::string new_marker_id();

std::string start_marker(std::string_view id);
std::string end_marker(std::string_view id);
// The end marker followed by "__EXIT=": present only once the command has finished.
std::string completion_needle(std::string_view id);

} // namespace tarn::shell_sessions
