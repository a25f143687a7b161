#pragma once

#include <string_view>

// local-ai.log in the state folder's "logs": every runtime install, start, stop, probe and chat
// request, also sent to the process log as "[local-ai] {message}".
namespace tarn::local_ai {

void log_local_ai_info(std::string_view message);
void log_local_ai_warn(std::string_view message);

// Appends "[{local time}] [{level}] {message}" to the file only; failures are ignored.
void write_local_ai_debug_log(std::string_view level, std::string_view message);

} // namespace tarn::local_ai
