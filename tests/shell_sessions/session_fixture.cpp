/*
 * Lets ordinary blocking tests drive the asynchronous session manager: the fixture's methods hand
 * its operations to the runtime and wait for the result. The free functions watch real processes
 * from outside by polling every 10 ms, and give up after a fixed number of rounds.
 */
#include "session_fixture.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <thread>

#include "platform/pty/session_members.hpp"

namespace tarn::shell_sessions::testing {

// The manager works on the runtime's executor, so the runtime has to be built first; the member
// order in the class ensures it.
SessionFixture::SessionFixture(ShellSessionManager::Clock::duration idle_timeout)
    : runtime_(std::make_unique<platform::runtime::Runtime>(2, 2)),
      manager_(std::make_unique<ShellSessionManager>(runtime_->executor(), idle_timeout)) {}

// Dropping sessions itself needs a running runtime, so the shutdown comes second.
SessionFixture::~SessionFixture() {
    runtime_->block_on(manager_->drop_sessions_with_prefix(""));
    runtime_->shutdown();
}

Result<ShellCommandResult> SessionFixture::exec(const std::string& session_id,
                                                const std::string& command,
                                                std::optional<std::string> cwd,
                                                std::chrono::milliseconds timeout,
                                                SharedLiveOutput live_output) {
    return runtime_->block_on(manager_->exec_host(session_id, command, std::move(cwd), {}, timeout,
                                                  std::move(live_output)));
}

// Takes the manager's key, not the id given to exec: the session that exec calls "s" is found here
// as "host:s".
std::shared_ptr<ShellSession> SessionFixture::session(const std::string& key) {
    return runtime_->block_on(manager_->find(key));
}

void SessionFixture::drop(const std::string& key) {
    runtime_->block_on(manager_->drop_session(key));
}

std::vector<pid_t> detached_children_in(const std::filesystem::path& folder) {
    for (int round = 0; round < 1000; ++round) {
        std::vector<pid_t> pids;
        for (const char* name : {"setsid.pid", "middle.pid", "daemon.pid"}) {
            pid_t pid = 0;
            // A file can exist before its pid is written; the read then fails and the next round
            // tries again.
            if (std::ifstream(folder / name) >> pid && pid > 0) {
                pids.push_back(pid);
            }
        }
        if (pids.size() == 3) {
            return pids;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

bool process_gone(pid_t pid) {
    for (int round = 0; round < 500; ++round) {
        // Signal 0 delivers nothing and just tests whether the pid exists. A failure other than
        // ESRCH, such as EPERM, still means that a process is there.
        if (::kill(pid, 0) != 0 && errno == ESRCH) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool session_processes_gone(pid_t leader) {
    for (int round = 0; round < 300; ++round) {
        if (platform::pty::live_process_groups_of_session(leader).empty()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace tarn::shell_sessions::testing
