#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarn::shell_sessions {

// The stop message when the command's last output line is a question waiting for input (yes/no,
// password, login, "press any key"); none once the completion needle is there.
std::optional<std::string> interactive_prompt_error(std::string_view raw,
                                                    std::string_view completion_needle);

} // namespace tarn::shell_sessions
