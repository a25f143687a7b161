#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarn::shell_sessions {

// The stop message when the command's last output line is a question waiting for input (yes/no,
// password, login, "press any key"); none once the completion needle is there.
std::optional<std::string> interactive_prompt_error(std::string_view raw,
                                                    std::string_view completion_needle);

// A cheap test that must hold before interactive_prompt_error can answer: the text's last line
// reads like a question waiting for input.
bool last_line_may_wait_for_input(std::string_view raw);

} // namespace tarn::shell_sessions
