#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/pty/pty.hpp"
#include "platform/sandbox/landlock.hpp"

namespace tarn::shell_sessions {

// The roots an agent's host shell is confined to.
using ConfinementRoots = std::vector<platform::sandbox::PathGrant>;

// A shell on the host, started in `cwd`. With `confined_to` (an agent's shell) the kernel keeps
// it to those roots and what programs need (host_confinement.hpp), and each command's folder,
// given resolved, is checked after entering it.
struct HostSpec {
    std::optional<std::string> cwd;
    std::optional<ConfinementRoots> confined_to = std::nullopt;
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

// The roots a host session is confined to; none for an unconfined or container session.
const ConfinementRoots* host_confinement_roots(const SessionSpec& spec);

// A live session may serve a new request only under the same confinement.
bool same_confinement(const SessionSpec& running, const SessionSpec& wanted);

} // namespace tarn::shell_sessions
