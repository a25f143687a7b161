#include "shell_sessions/jobs/job_tools.hpp"

#include <fmt/format.h>

#include "shell_sessions/text.hpp"

namespace tarn::shell_sessions::jobs {

std::string elapsed_text(std::chrono::steady_clock::duration elapsed) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    if (seconds < 60) {
        return fmt::format("{}s", seconds);
    }
    return fmt::format("{}m {}s", seconds / 60, seconds % 60);
}

workspace::ToolResult tool_shell_job_output(ShellJobManager& jobs,
                                                       const std::string& job_id) {
    const auto snapshot = jobs.job_snapshot(job_id);
    if (!snapshot) {
        return {false,
                fmt::format("No background job with id {}. It may have finished more than 30 "
                            "minutes ago.",
                            job_id),
                std::nullopt};
    }
    return {true,
            fmt::format("Job {} ({}) \u2014 {} after {}\n{}", job_id, snapshot->command,
                        describe(snapshot->status), elapsed_text(snapshot->elapsed),
                        is_blank(snapshot->output) ? "(no output yet)" : snapshot->output),
            std::nullopt};
}

boost::asio::awaitable<workspace::ToolResult>
tool_shell_job_kill(ShellJobManager& jobs, ShellSessionManager& sessions, std::string job_id) {
    auto job = co_await jobs.kill_job(job_id, sessions);
    if (!job) {
        co_return workspace::ToolResult{
            false, fmt::format("No background job with id {}", job_id), std::nullopt};
    }
    const auto snapshot = job->snapshot();
    co_return workspace::ToolResult{true,
                                               fmt::format("Job {} stopped ({} after {}).", job_id,
                                                           describe(snapshot.status),
                                                           elapsed_text(snapshot.elapsed)),
                                               std::nullopt};
}

} // namespace tarn::shell_sessions::jobs
