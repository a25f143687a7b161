#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace tarn::shell_sessions::jobs {

struct HostTarget {
    std::string session_id;
};
struct ContainerTarget {
    std::string bot_id;
    std::string session_id;
};
// Where a job's own shell session lives.
using JobShellTarget = std::variant<HostTarget, ContainerTarget>;

struct Running {};
struct Completed {
    bool success = false;
};
struct Failed {
    std::string message;
};
struct Killed {};
using ShellJobStatus = std::variant<Running, Completed, Failed, Killed>;

// "running", "completed", "completed (non-zero exit)", "failed: {}", "killed".
std::string describe(const ShellJobStatus& status);

struct ShellJobSnapshot {
    std::string command;
    std::string output;
    ShellJobStatus status;
    std::chrono::steady_clock::duration elapsed{};
};

// One background command with its latest output and status.
class ShellJob {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    ShellJob(std::string command, std::string owner, JobShellTarget target, Now now = Clock::now);

    const std::string& command() const { return command_; }
    const std::string& owner() const { return owner_; }
    const JobShellTarget& target() const { return target_; }

    void replace_output(std::string output);
    ShellJobStatus status() const;
    std::optional<Clock::time_point> finished_at() const;
    // Sets the status, then the finishing time.
    void finish(ShellJobStatus status);
    ShellJobSnapshot snapshot() const;

    std::atomic_bool kill_requested = false;

private:
    const std::string command_;
    const std::string owner_;
    const JobShellTarget target_;
    const Now now_;
    const Clock::time_point started_at_;
    mutable std::mutex output_mutex_;
    std::string output_;
    mutable std::mutex status_mutex_;
    ShellJobStatus status_ = Running{};
    mutable std::mutex finished_mutex_;
    std::optional<Clock::time_point> finished_at_;
};

} // namespace tarn::shell_sessions::jobs
