#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "platform/result.hpp"
#include "shell_sessions/jobs/job.hpp"
#include "shell_sessions/registry.hpp"

namespace tarn::shell_sessions::jobs {

struct RegisteredJob {
    std::string id;
    std::shared_ptr<ShellJob> job;
    SharedLiveOutput output_sink;
};

// The background jobs of the application, at most five running per owner; finished jobs stay
// readable for 30 minutes. Shared state `shellJobs`.
class ShellJobManager {
public:
    using Clock = ShellJob::Clock;
    using Now = ShellJob::Now;
    static constexpr std::size_t kRunningJobsPerOwner = 5;
    static constexpr auto kRetention = std::chrono::seconds(1800);
    static constexpr auto kJobTimeLimit = std::chrono::seconds(21600);

    explicit ShellJobManager(boost::asio::any_io_executor executor,
                             Clock::duration retention = kRetention, Now now = Clock::now);

    // Error: "Too many background jobs are already running ({}). Wait for one to finish or stop
    // one with shell_job_kill."
    Result<RegisteredJob> register_job(std::string command, std::string owner,
                                       JobShellTarget target);

    // Registers the job in a session "bgjob-" + 32 hex digits of its own and starts it detached,
    // confined to `confined_to` when given (exec_host).
    Result<std::string> start_host_job(std::string command, std::optional<std::string> cwd,
                                       EnvironmentPairs environment, std::string owner,
                                       std::shared_ptr<ShellSessionManager> sessions,
                                       std::optional<ConfinementRoots> confined_to = std::nullopt);
    Result<std::string> start_container_job(std::string command, std::string workdir,
                                            std::string bot_id, std::string runtime_bin,
                                            std::string container_name, std::string owner,
                                            std::shared_ptr<ShellSessionManager> sessions);

    void prune_finished();
    std::optional<ShellJobSnapshot> job_snapshot(const std::string& job_id);

    // Records the outcome and ends the job's session.
    static boost::asio::awaitable<void> complete_job(std::shared_ptr<ShellJob> job,
                                                     ShellSessionManager& sessions,
                                                     Result<ShellCommandResult> result);

    // Stops a running job (its task then records "killed"); the job, or none for an unknown id.
    boost::asio::awaitable<std::shared_ptr<ShellJob>> kill_job(std::string job_id,
                                                               ShellSessionManager& sessions);
    boost::asio::awaitable<void> kill_jobs_for_owner(std::string owner,
                                                     ShellSessionManager& sessions);

private:
    boost::asio::any_io_executor executor_;
    Clock::duration retention_;
    Now now_;
    std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<ShellJob>> jobs_;
};

// Drops the job's session.
boost::asio::awaitable<void> terminate_target(const JobShellTarget& target,
                                              ShellSessionManager& sessions);

} // namespace tarn::shell_sessions::jobs
