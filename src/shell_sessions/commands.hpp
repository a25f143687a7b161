#pragma once

#include "commands/registry.hpp"

namespace tarn::shell_sessions {

// tool_shell, sandbox_toolchain_credentials, container_exec, tool_shell_job_output,
// tool_shell_job_kill, cancel_shell_session.
void add_commands(commands::Registry& registry);

} // namespace tarn::shell_sessions
