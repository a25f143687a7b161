#pragma once

#include <sys/types.h>

#include "shell_sessions/session_spec.hpp"

namespace tarn::shell_sessions {

// Kills the process group `group` inside the spec's container and does not wait. The engine's
// exec makes a session's shell the leader of its own group there, and ending the engine's exec
// process on this side leaves that group running.
void end_container_process_group(const ContainerSpec& spec, pid_t group);

} // namespace tarn::shell_sessions
