#include "containers/engine/container_processes.hpp"

#include "platform/process/host_command.hpp"
#include "platform/process/launch.hpp"

namespace tarn::containers::engine {

namespace {

// Command lines are compared with each word ended by \001 instead of \0, which the shell cannot
// hold; the script's own command line carries that text as an argument and so never matches.
constexpr char kWordEnd = '\1';
constexpr const char* kKillGroupsRunning =
    "for process in /proc/[0-9]*; do"
    " [ \"$(tr '\\0' '\\1' < \"$process/cmdline\" 2>/dev/null)\" = \"$1\" ]"
    " && kill -9 -\"${process#/proc/}\" 2>/dev/null;"
    " done";

void run_in_container(const std::string& runtime_bin, const std::string& container_name,
                      const char* script, std::string argument) {
    auto kill = platform::process::host_exec::async_host_command(runtime_bin);
    kill.arguments.insert(kill.arguments.end(),
                          {"exec", container_name, "sh", "-c", script, "sh", std::move(argument)});
    // A container already gone has nothing left to end; the engine's complaint is not wanted.
    kill.streams = platform::process::Streams::Capture;
    (void)platform::process::spawn_detached(kill);
}

} // namespace

void end_container_process_group(const std::string& runtime_bin, const std::string& container_name,
                                 pid_t group) {
    run_in_container(runtime_bin, container_name, "kill -9 -\"$1\" 2>/dev/null",
                     std::to_string(group));
}

void end_container_process_groups_running(const std::string& runtime_bin,
                                          const std::string& container_name,
                                          const std::vector<std::string>& command) {
    std::string command_line;
    for (const auto& word : command) {
        command_line += word;
        command_line += kWordEnd;
    }
    run_in_container(runtime_bin, container_name, kKillGroupsRunning, std::move(command_line));
}

} // namespace tarn::containers::engine
