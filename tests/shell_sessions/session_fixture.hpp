#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime/runtime.hpp"
#include "shell_sessions/registry.hpp"

namespace tarn::shell_sessions::testing {

// A small runtime and a session registry for driving real shells from a test.
class SessionFixture {
public:
    explicit SessionFixture(
        ShellSessionManager::Clock::duration idle_timeout = ShellSessionManager::kIdleTimeout);
    ~SessionFixture();

    platform::runtime::Runtime& runtime() { return *runtime_; }
    ShellSessionManager& manager() { return *manager_; }

    Result<ShellCommandResult> exec(const std::string& session_id, const std::string& command,
                                    std::optional<std::string> cwd = std::nullopt,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(30),
                                    SharedLiveOutput live_output = nullptr);

    std::shared_ptr<ShellSession> session(const std::string& key);
    void drop(const std::string& key);

private:
    std::unique_ptr<platform::runtime::Runtime> runtime_;
    std::unique_ptr<ShellSessionManager> manager_;
};

// A command that leaves processes running on their own, each writing its pid to a file in the
// working folder: a `setsid` child ("setsid.pid") and a daemon ("daemon.pid") started by one
// that ended at once ("middle.pid", a zombie until its parent collects it).
inline constexpr const char* kDetachedChildren =
    R"(setsid sh -c 'echo $$ > setsid.pid; exec sleep 1000' & )"
    R"(sh -c 'echo $$ > middle.pid; setsid sh -c "echo \$\$ > daemon.pid; exec sleep 1000" &' & )"
    R"(true)";

// The pids `kDetachedChildren` wrote in `folder`, once all are there (none after 10 seconds).
std::vector<pid_t> detached_children_in(const std::filesystem::path& folder);

// True once no process has the pid, not even a zombie (a few seconds at most).
bool process_gone(pid_t pid);

// True until every process of the session led by `leader` is gone (a few seconds at most).
bool session_processes_gone(pid_t leader);

} // namespace tarn::shell_sessions::testing
