#pragma once

#include "platform/shell/app.hpp"

namespace tarn::shell_sessions {

// Set-up step: registers the shell session registry, the command rewrite hook and the background
// job registry.
void register_shell_services(const platform::shell::AppHandle& app);

} // namespace tarn::shell_sessions
