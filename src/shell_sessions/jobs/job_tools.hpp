#pragma once

#include <chrono>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "shell_sessions/jobs/manager.hpp"
#include "workspace/tool_types.hpp"

namespace tarn::shell_sessions::jobs {

// "{}s" under a minute, else "{}m {}s" (minutes not folded into hours).
std::string elapsed_text(std::chrono::steady_clock::duration elapsed);

// Command `tool_shell_job_output`: "Job {} ({}) — {} after {}", a line feed and the output
// ("(no output yet)" while blank).
workspace::ToolResult tool_shell_job_output(ShellJobManager& jobs,
                                                       const std::string& job_id);

// Command `tool_shell_job_kill`: "Job {} stopped ({} after {})." or "No background job with id {}".
boost::asio::awaitable<workspace::ToolResult>
tool_shell_job_kill(ShellJobManager& jobs, ShellSessionManager& sessions, std::string job_id);

} // namespace tarn::shell_sessions::jobs
