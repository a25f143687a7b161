#pragma once

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "shell_sessions/jobs/manager.hpp"
#include "shell_sessions/registry.hpp"

namespace tarn::shell_sessions {

// Command `cancel_shell_session`: stops the running background jobs the session id owns (on the
// host and in every container) and closes the session's shell: "container:{bot}:{id}" with an
// agent, else "host:{id}". A command running there then fails with the early-exit error.
boost::asio::awaitable<void> cancel_shell_session(ShellSessionManager& sessions,
                                                  jobs::ShellJobManager& jobs,
                                                  std::string session_id,
                                                  std::optional<std::string> bot_id);

} // namespace tarn::shell_sessions
