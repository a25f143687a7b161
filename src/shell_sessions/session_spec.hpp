#pragma once

#include <optional>
#include <string>
#include <variant>

#include "platform/pty/pty.hpp"

namespace tarn::shell_sessions {

// A shell on the host, started in `cwd`.
struct HostSpec {
    std::optional<std::string> cwd;
};

// A shell inside a running container, through the engine program at `runtime_bin`.
struct ContainerSpec {
    std::string runtime_bin;
    std::string container_name;
    std::string workdir;
};

using SessionSpec = std::variant<HostSpec, ContainerSpec>;

// Host: `sh -s` with PS1 empty and the application's own environment. Container: `<engine> exec
// -i --workdir <workdir> <name> env PS1= sh -s`. The start folder is the spec's folder when it
// exists on this machine, else the application's own.
platform::pty::SpawnRequest command_builder_for_spec(const SessionSpec& spec);

} // namespace tarn::shell_sessions
