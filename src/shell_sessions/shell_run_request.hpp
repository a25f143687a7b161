#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarn::shell_sessions {

// The arguments every shell run takes, on the host (`tool_shell`) or in a container
// (`container_exec`).
struct ShellRunRequest {
    std::string command;
    std::optional<std::string> cwd;
    std::optional<std::string> session_id;
    std::optional<std::uint64_t> timeout_ms;
    std::optional<std::string> output_event_id;
    bool ephemeral_session = false;
    bool track_file_changes = false;
    bool run_in_background = false;
};

} // namespace tarn::shell_sessions
