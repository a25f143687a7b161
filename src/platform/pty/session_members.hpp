#pragma once

#include <sys/types.h>

#include <vector>

namespace tarn::platform::pty {

// The process groups that hold live (not zombie) processes of the session, read from /proc.
std::vector<pid_t> live_process_groups_of_session(pid_t session);

struct Descendant {
    pid_t pid = 0;
    // Not yet a zombie.
    bool live = false;
};

// The processes below `root` in the tree of parents, read from /proc.
std::vector<Descendant> descendants_of(pid_t root);

} // namespace tarn::platform::pty
