#pragma once

#include <sys/types.h>

#include <vector>

namespace tarn::platform::pty {

// The process groups that hold live (not zombie) processes of the session, read from /proc.
std::vector<pid_t> live_process_groups_of_session(pid_t session);

} // namespace tarn::platform::pty
