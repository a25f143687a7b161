#include "shell_sessions/jobs/manager.hpp"

#include <algorithm>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <fmt/format.h>

#include "shell_sessions/markers.hpp"

namespace tarn::shell_sessions::jobs {

namespace asio = boost::asio;

namespace {

std::string new_job_session_id() {
    return "bgjob-" + new_marker_id();
}

asio::awaitable<void> stop_running(const std::shared_ptr<ShellJob>& job,
                                   ShellSessionManager& sessions) {
    if (!std::holds_alternative<Running>(job->status())) {
        co_return;
    }
    job->kill_requested = true;
    co_await terminate_target(job->target(), sessions);
}

asio::awaitable<void> run_host_job(std::string session_id, std::string command,
                                   std::optional<std::string> cwd, EnvironmentPairs environment,
                                   RegisteredJob registered,
                                   std::shared_ptr<ShellSessionManager> sessions,
                                   std::optional<ConfinementRoots> confined_to) {
    auto result = co_await sessions->exec_host(
        std::move(session_id), std::move(command), std::move(cwd), std::move(environment),
        ShellJobManager::kJobTimeLimit, registered.output_sink, &registered.job->kill_requested,
        std::move(confined_to));
    co_await ShellJobManager::complete_job(registered.job, *sessions, std::move(result));
}

asio::awaitable<void> run_container_job(std::string bot_id, std::string session_id,
                                        std::string runtime_bin, std::string container_name,
                                        std::string command, std::string workdir,
                                        RegisteredJob registered,
                                        std::shared_ptr<ShellSessionManager> sessions) {
    auto result = co_await sessions->exec_container(
        std::move(bot_id), std::move(session_id), std::move(runtime_bin), std::move(container_name),
        std::move(command), std::move(workdir), ShellJobManager::kJobTimeLimit,
        registered.output_sink, &registered.job->kill_requested);
    co_await ShellJobManager::complete_job(registered.job, *sessions, std::move(result));
}

} // namespace

asio::awaitable<void> terminate_target(const JobShellTarget& target,
                                       ShellSessionManager& sessions) {
    if (const auto* host = std::get_if<HostTarget>(&target)) {
        co_await sessions.kill_host_session(host->session_id);
    } else {
        const auto& container = std::get<ContainerTarget>(target);
        co_await sessions.drop_session(
            ShellSessionManager::container_key(container.bot_id, container.session_id));
    }
}

ShellJobManager::ShellJobManager(asio::any_io_executor executor, Clock::duration retention, Now now)
    : executor_(std::move(executor)), retention_(retention), now_(std::move(now)) {}

void ShellJobManager::prune_finished() {
    const auto now = now_();
    std::lock_guard lock(mutex_);
    std::erase_if(jobs_, [&](const auto& entry) {
        const auto finished = entry.second->finished_at();
        return finished && now - *finished >= retention_;
    });
}

Result<RegisteredJob> ShellJobManager::register_job(std::string command, std::string owner,
                                                    JobShellTarget target) {
    prune_finished();
    std::lock_guard lock(mutex_);
    const auto running = std::count_if(jobs_.begin(), jobs_.end(), [&](const auto& entry) {
        return entry.second->owner() == owner &&
               std::holds_alternative<Running>(entry.second->status());
    });
    if (static_cast<std::size_t>(running) >= kRunningJobsPerOwner) {
        return fail(fmt::format("Too many background jobs are already running ({}). Wait for one "
                                "to finish or stop one with shell_job_kill.",
                                running));
    }
    std::string id = new_marker_id().substr(0, 12);
    auto job =
        std::make_shared<ShellJob>(std::move(command), std::move(owner), std::move(target), now_);
    jobs_.insert_or_assign(id, job);
    std::weak_ptr<ShellJob> weak = job;
    auto sink = std::make_shared<const LiveOutputCallback>([weak](const std::string& output) {
        if (auto alive = weak.lock()) {
            alive->replace_output(output);
        }
    });
    return RegisteredJob{std::move(id), std::move(job), std::move(sink)};
}

Result<std::string> ShellJobManager::start_host_job(std::string command,
                                                    std::optional<std::string> cwd,
                                                    EnvironmentPairs environment, std::string owner,
                                                    std::shared_ptr<ShellSessionManager> sessions,
                                                    std::optional<ConfinementRoots> confined_to) {
    std::string session_id = new_job_session_id();
    auto registered = register_job(command, std::move(owner), HostTarget{session_id});
    if (!registered) {
        return fail(std::move(registered.error()));
    }
    std::string id = registered->id;
    asio::co_spawn(executor_,
                   run_host_job(std::move(session_id), std::move(command), std::move(cwd),
                                std::move(environment), std::move(*registered), std::move(sessions),
                                std::move(confined_to)),
                   asio::detached);
    return id;
}

Result<std::string> ShellJobManager::start_container_job(
    std::string command, std::string workdir, std::string bot_id, std::string runtime_bin,
    std::string container_name, std::string owner, std::shared_ptr<ShellSessionManager> sessions) {
    std::string session_id = new_job_session_id();
    auto registered = register_job(command, std::move(owner), ContainerTarget{bot_id, session_id});
    if (!registered) {
        return fail(std::move(registered.error()));
    }
    std::string id = registered->id;
    asio::co_spawn(executor_,
                   run_container_job(std::move(bot_id), std::move(session_id),
                                     std::move(runtime_bin), std::move(container_name),
                                     std::move(command), std::move(workdir), std::move(*registered),
                                     std::move(sessions)),
                   asio::detached);
    return id;
}

std::optional<ShellJobSnapshot> ShellJobManager::job_snapshot(const std::string& job_id) {
    prune_finished();
    std::lock_guard lock(mutex_);
    auto found = jobs_.find(job_id);
    if (found == jobs_.end()) {
        return std::nullopt;
    }
    return found->second->snapshot();
}

asio::awaitable<void> ShellJobManager::complete_job(std::shared_ptr<ShellJob> job,
                                                    ShellSessionManager& sessions,
                                                    Result<ShellCommandResult> result) {
    if (result) {
        job->replace_output(result->output);
        job->finish(Completed{result->success});
    } else if (job->kill_requested) {
        job->finish(Killed{});
    } else {
        job->finish(Failed{result.error()});
    }
    co_await terminate_target(job->target(), sessions);
}

asio::awaitable<std::shared_ptr<ShellJob>>
ShellJobManager::kill_job(std::string job_id, ShellSessionManager& sessions) {
    std::shared_ptr<ShellJob> job;
    {
        std::lock_guard lock(mutex_);
        if (auto found = jobs_.find(job_id); found != jobs_.end()) {
            job = found->second;
        }
    }
    if (job) {
        co_await stop_running(job, sessions);
    }
    co_return job;
}

asio::awaitable<void> ShellJobManager::kill_jobs_for_owner(std::string owner,
                                                           ShellSessionManager& sessions) {
    std::vector<std::shared_ptr<ShellJob>> owned;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, job] : jobs_) {
            if (job->owner() == owner) {
                owned.push_back(job);
            }
        }
    }
    for (const auto& job : owned) {
        co_await stop_running(job, sessions);
    }
}

} // namespace tarn::shell_sessions::jobs
