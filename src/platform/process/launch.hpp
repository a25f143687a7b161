#pragma once

#include "platform/process/host_command.hpp"
#include "platform/result.hpp"

namespace tarn::platform::process {

// Starts the command and does not wait for it; the child is not ours to reap. With
// Streams::Capture its standard streams are /dev/null, as nothing is left to collect them;
// otherwise they are inherited. Fails only when the program cannot be started.
Status spawn_detached(const HostCommand& command);

// The same, answering the started process's id; the error is the system's text alone.
Result<int> spawn_detached_pid(const HostCommand& command);

} // namespace tarn::platform::process
