#include "shell_sessions/container_processes.hpp"

#include <string>

#include "platform/process/host_command.hpp"
#include "platform/process/launch.hpp"

namespace tarn::shell_sessions {

void end_container_process_group(const ContainerSpec& spec, pid_t group) {
    auto kill = platform::process::host_exec::async_host_command(spec.runtime_bin);
    kill.arguments.insert(kill.arguments.end(),
                          {"exec", spec.container_name, "sh", "-c", "kill -9 -\"$1\" 2>/dev/null",
                           "sh", std::to_string(group)});
    // A container already gone has nothing left to end; the engine's complaint is not wanted.
    kill.streams = platform::process::Streams::Capture;
    (void)platform::process::spawn_detached(kill);
}

} // namespace tarn::shell_sessions
