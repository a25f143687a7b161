#pragma once

#include <filesystem>
#include <optional>

#include "platform/sandbox/landlock.hpp"

// The user's key agent (SSH_AUTH_SOCK): whoever reaches its socket signs with the user's keys, so
// a confined program reaches it only where its confinement grants that socket.
namespace tarn::platform::sandbox {

// The socket SSH_AUTH_SOCK names, where it really is; none when the variable is unset or names
// no socket.
std::optional<std::filesystem::path> key_agent_socket();

// Whether `confinement` grants the key agent's socket itself.
bool reaches_key_agent(const Confinement& confinement);

} // namespace tarn::platform::sandbox
