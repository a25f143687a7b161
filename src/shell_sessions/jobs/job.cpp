#include "shell_sessions/jobs/job.hpp"

#include <fmt/format.h>

namespace tarn::shell_sessions::jobs {

std::string describe(const ShellJobStatus& status) {
    if (std::holds_alternative<Running>(status)) {
        return "running";
    }
    if (const auto* completed = std::get_if<Completed>(&status)) {
        return completed->success ? "completed" : "completed (non-zero exit)";
    }
    if (const auto* failed = std::get_if<Failed>(&status)) {
        return fmt::format("failed: {}", failed->message);
    }
    return "killed";
}

ShellJob::ShellJob(std::string command, std::string owner, JobShellTarget target, Now now)
    : command_(std::move(command)), owner_(std::move(owner)), target_(std::move(target)),
      now_(std::move(now)), started_at_(now_()) {}

void ShellJob::replace_output(std::string output) {
    std::lock_guard lock(output_mutex_);
    output_ = std::move(output);
}

ShellJobStatus ShellJob::status() const {
    std::lock_guard lock(status_mutex_);
    return status_;
}

std::optional<ShellJob::Clock::time_point> ShellJob::finished_at() const {
    std::lock_guard lock(finished_mutex_);
    return finished_at_;
}

void ShellJob::finish(ShellJobStatus status) {
    {
        std::lock_guard lock(status_mutex_);
        status_ = std::move(status);
    }
    std::lock_guard lock(finished_mutex_);
    finished_at_ = now_();
}

ShellJobSnapshot ShellJob::snapshot() const {
    ShellJobSnapshot copy;
    copy.status = status();
    {
        std::lock_guard lock(output_mutex_);
        copy.output = output_;
    }
    const auto finished = finished_at();
    copy.elapsed = finished ? std::max(Clock::duration::zero(), *finished - started_at_)
                            : now_() - started_at_;
    copy.command = command_;
    return copy;
}

} // namespace tarn::shell_sessions::jobs
