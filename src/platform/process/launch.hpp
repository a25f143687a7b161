#pragma once

#include "platform/process/host_command.hpp"
#include "platform/result.hpp"

namespace tarn::platform::process {

// Starts the command (its streams inherited) and does not wait for it; the child is not ours to
// reap. Fails only when the program cannot be started.
Status spawn_detached(const HostCommand& command);

} // namespace tarn::platform::process
