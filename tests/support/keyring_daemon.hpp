#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "platform/result.hpp"
#include "process.hpp"

namespace tarn::testing {

// An unlocked gnome-keyring Secret Service on a session bus.
struct KeyringDaemon {
    pid_t pid = -1;
    // What a client needs besides the bus address: XDG_DATA_HOME, XDG_RUNTIME_DIR and the
    // keyring's control variables.
    Environment variables;
};

// Starts the Secret Service of gnome-keyring on the bus at `bus_address`, with its keyrings
// under `data_dir` and its sockets under `runtime_dir` (both exist, mode 700), unlocked with a
// fixed test password. The daemon runs in `environment` plus those folders; it forks into the
// background, so the caller should be a child subreaper to reap it.
Result<KeyringDaemon> start_keyring_daemon(const std::string& bus_address,
                                           const std::filesystem::path& data_dir,
                                           const std::filesystem::path& runtime_dir,
                                           Environment environment);

// SIGTERM to the daemon; reaps it when it is a child of this process.
void stop_keyring_daemon(pid_t pid);

}  // namespace tarn::testing
