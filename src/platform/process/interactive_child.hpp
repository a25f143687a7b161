#pragma once

#include <sys/types.h>

#include <string_view>

#include "platform/process/host_command.hpp"
#include "platform/result.hpp"

namespace tarn::platform::process {

// A running program spoken to through its standard streams, each a pipe held by the caller. The
// child leads a process group of its own; nothing ends it when this record goes, only
// end_process_group and reap.
struct InteractiveChild {
    pid_t pid = 0;
    // Write end of the child's standard input; owned by the caller, close-on-exec.
    int input = -1;
    // Read end of the child's standard output; owned by the caller, close-on-exec.
    int output = -1;
    // Read end of the child's standard error; owned by the caller, close-on-exec. A child that
    // writes there blocks once the pipe is full: the caller keeps reading it.
    int error = -1;
};

// Starts the command; the error is the operating system's text. `command.streams` is ignored.
Result<InteractiveChild> spawn_interactive(const HostCommand& command);

// Kills the child and its whole process group at once (SIGKILL). False when neither was there.
bool end_process_group(pid_t child);

// Waits until the child has exited and collects it; blocks. False when it was not ours to wait
// for (already collected).
bool reap(pid_t child);

// One write(2) to a pipe whose reader may be gone: a closed reader gives -1 with EPIPE instead of
// a SIGPIPE that ends the process. Otherwise as write(2), errno included.
ssize_t write_to_pipe(int fd, std::string_view bytes);

} // namespace tarn::platform::process
