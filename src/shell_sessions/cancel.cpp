/*
 * Ends a session in two steps: its background jobs are killed first, then its shell is dropped
 * under the key it was registered by.
 */
#include "shell_sessions/cancel.hpp"

namespace tarn::shell_sessions {

boost::asio::awaitable<void> cancel_shell_session(ShellSessionManager& sessions,
                                                  jobs::ShellJobManager& jobs,
                                                  std::string session_id,
                                                  std::optional<std::string> bot_id) {
    co_await jobs.kill_jobs_for_owner(session_id, sessions);
    // An engaged but empty bot id still selects the container key.
    std::string key = bot_id ? ShellSessionManager::container_key(*bot_id, session_id)
                             : ShellSessionManager::host_key(session_id);
    co_await sessions.drop_session(std::move(key));
}

} // namespace tarn::shell_sessions
