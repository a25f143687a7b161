#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "platform/result.hpp"
#include "platform/runtime/async_mutex.hpp"
#include "shell_sessions/session.hpp"

namespace tarn::shell_sessions {

// The live shell sessions by key: "host:" + session id, "container:" + agent id + ":" + session
// id. Launches a session on first use, replaces one whose shell ended, ends sessions idle for
// more than 15 minutes at the start of the next command anywhere. Shared state `shellSessions`.
class ShellSessionManager {
public:
    using Clock = ShellSession::Clock;
    static constexpr auto kIdleTimeout = std::chrono::seconds(900);

    explicit ShellSessionManager(boost::asio::any_io_executor executor,
                                 Clock::duration idle_timeout = kIdleTimeout);

    static std::string host_key(std::string_view session_id);
    static std::string container_key(std::string_view bot_id, std::string_view session_id);

    // A live session under the key is reused whatever its spec, unless it is confined otherwise
    // (then it is replaced); the error is the launch's.
    boost::asio::awaitable<Result<std::shared_ptr<ShellSession>>> get_or_create(std::string key,
                                                                                SessionSpec spec);

    // Removes the key and terminates its session; a missing key is no error.
    boost::asio::awaitable<void> drop_session(std::string key);

    // Ends exited sessions and those without a command that were idle longer than the timeout.
    boost::asio::awaitable<void> prune_expired();

    // Runs a command in the session "host:" + id, started in `cwd` when new. After any error
    // the session is dropped, so the next command gets a fresh shell. A set `stop_requested`
    // (a background job being stopped) ends the run before the command is written. With
    // `confined_to` the shell is confined to those roots (a live session confined otherwise is
    // replaced) and `cwd` must be given resolved; a confined shell that bubblewrap refused to
    // start, before the command began, is started once more.
    boost::asio::awaitable<Result<ShellCommandResult>>
    exec_host(std::string session_id, std::string command, std::optional<std::string> cwd,
              EnvironmentPairs environment, Clock::duration timeout, SharedLiveOutput live_output,
              const std::atomic_bool* stop_requested = nullptr,
              std::optional<ConfinementRoots> confined_to = std::nullopt);

    // The same in the container session of the agent; every command starts in `workdir`.
    boost::asio::awaitable<Result<ShellCommandResult>>
    exec_container(std::string bot_id, std::string session_id, std::string runtime_bin,
                   std::string container_name, std::string command, std::string workdir,
                   Clock::duration timeout, SharedLiveOutput live_output,
                   const std::atomic_bool* stop_requested = nullptr);

    boost::asio::awaitable<void> kill_host_session(std::string session_id);
    boost::asio::awaitable<void> drop_sessions_with_prefix(std::string prefix);

    // The session under the key, if any (for observers such as tests).
    boost::asio::awaitable<std::shared_ptr<ShellSession>> find(std::string key);

private:
    boost::asio::awaitable<Result<ShellCommandResult>>
    run_in(std::string key, SessionSpec spec, std::string command, std::optional<std::string> cwd,
           EnvironmentPairs environment, Clock::duration timeout, SharedLiveOutput live_output,
           const std::atomic_bool* stop_requested);
    // Removes the key only while it still holds `session`.
    boost::asio::awaitable<void> drop_if_same(const std::string& key,
                                              const std::shared_ptr<ShellSession>& session);

    using Sessions = std::unordered_map<std::string, std::shared_ptr<ShellSession>>;
    boost::asio::any_io_executor executor_;
    Clock::duration idle_timeout_;
    platform::runtime::AsyncMutex<Sessions> sessions_;
};

} // namespace tarn::shell_sessions
