#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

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

// True until every process of the session led by `leader` is gone (a few seconds at most).
bool session_processes_gone(pid_t leader);

} // namespace tarn::shell_sessions::testing
