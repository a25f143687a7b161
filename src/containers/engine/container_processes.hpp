#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Ending what an engine exec started inside a container. The exec makes the program it starts
// the leader of its own process group there, and ending the engine's exec process on this side
// leaves that group running. Neither call waits for the kill.
namespace tarn::containers::engine {

// Kills the process group `group`.
void end_container_process_group(const std::string& runtime_bin, const std::string& container_name,
                                 pid_t group);

// Kills every process group whose leader runs exactly `command` (program and arguments).
void end_container_process_groups_running(const std::string& runtime_bin,
                                          const std::string& container_name,
                                          const std::vector<std::string>& command);

} // namespace tarn::containers::engine
