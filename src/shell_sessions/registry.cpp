#include "shell_sessions/registry.hpp"

#include <charconv>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "platform/try.hpp"

namespace tarn::shell_sessions {

namespace asio = boost::asio;

namespace {

constexpr auto kLocateLimit = std::chrono::seconds(60);

// Asks a fresh container shell for its process id, so that ending the session can end what it
// runs inside the container.
asio::awaitable<Status> locate_container_shell(ShellSession& session) {
    // Named locals: g++ 12 destroys class temporaries of a co_await expression twice.
    std::string command = "echo \"$$\"";
    std::optional<std::string> no_cwd;
    EnvironmentPairs no_environment;
    SharedLiveOutput no_live_output;
    auto reply = co_await session.run_command(std::move(command), std::move(no_cwd),
                                              std::move(no_environment), kLocateLimit,
                                              std::move(no_live_output));
    TARN_CO_TRY(located, std::move(reply));
    pid_t pid = 0;
    const std::string_view digits = located.output;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (error != std::errc() || end != digits.data() + digits.size() || pid <= 1) {
        co_return fail(fmt::format("the container shell reported no process id: {}", digits));
    }
    session.set_container_shell_pid(pid);
    co_return Status{};
}

} // namespace

ShellSessionManager::ShellSessionManager(asio::any_io_executor executor,
                                         Clock::duration idle_timeout)
    : executor_(executor), idle_timeout_(idle_timeout), sessions_(executor) {}

std::string ShellSessionManager::host_key(std::string_view session_id) {
    return fmt::format("host:{}", session_id);
}

std::string ShellSessionManager::container_key(std::string_view bot_id,
                                               std::string_view session_id) {
    return fmt::format("container:{}:{}", bot_id, session_id);
}

asio::awaitable<Result<std::shared_ptr<ShellSession>>>
ShellSessionManager::get_or_create(std::string key, SessionSpec spec) {
    std::shared_ptr<ShellSession> replaced;
    {
        auto sessions = co_await sessions_.lock();
        if (auto found = sessions->find(key); found != sessions->end()) {
            if (!found->second->exited() && same_confinement(found->second->spec(), spec)) {
                co_return found->second;
            }
            replaced = std::move(found->second);
            sessions->erase(found);
        }
    }
    if (replaced) {
        replaced->terminate();
    }
    auto created = spawn_session(spec, executor_);
    if (!created) {
        co_return fail(std::move(created.error()));
    }
    if (std::holds_alternative<ContainerSpec>(spec)) {
        if (auto located = co_await locate_container_shell(**created); !located) {
            (*created)->terminate();
            co_return fail(fmt::format("failed to spawn shell session: {}", located.error()));
        }
    }
    std::shared_ptr<ShellSession> existing;
    {
        auto sessions = co_await sessions_.lock();
        auto& slot = (*sessions)[key];
        if (slot && !slot->exited()) {
            existing = slot;
        } else {
            slot = *created;
        }
    }
    // Two launches for one absent key: the later one yields to the session already registered
    // and ends its own shell, which nobody has used, so no shell is left without an owner.
    if (existing) {
        (*created)->terminate();
        co_return existing;
    }
    co_return *created;
}

asio::awaitable<void> ShellSessionManager::drop_session(std::string key) {
    std::shared_ptr<ShellSession> removed;
    {
        auto sessions = co_await sessions_.lock();
        if (auto found = sessions->find(key); found != sessions->end()) {
            removed = std::move(found->second);
            sessions->erase(found);
        }
    }
    if (removed) {
        removed->terminate();
    }
}

asio::awaitable<void>
ShellSessionManager::drop_if_same(const std::string& key,
                                  const std::shared_ptr<ShellSession>& session) {
    {
        auto sessions = co_await sessions_.lock();
        if (auto found = sessions->find(key);
            found != sessions->end() && found->second == session) {
            sessions->erase(found);
        }
    }
    session->terminate();
}

asio::awaitable<void> ShellSessionManager::prune_expired() {
    std::vector<std::pair<std::string, std::shared_ptr<ShellSession>>> entries;
    {
        auto sessions = co_await sessions_.lock();
        entries.assign(sessions->begin(), sessions->end());
    }
    const auto now = Clock::now();
    for (const auto& [key, session] : entries) {
        const bool expired = session->exited() || (!session->command_in_progress() &&
                                                   now - session->last_used() > idle_timeout_);
        if (expired) {
            co_await drop_if_same(key, session);
        }
    }
}

asio::awaitable<Result<ShellCommandResult>>
ShellSessionManager::run_in(std::string key, SessionSpec spec, std::string command,
                            std::optional<std::string> cwd, EnvironmentPairs environment,
                            Clock::duration timeout, SharedLiveOutput live_output,
                            const std::atomic_bool* stop_requested) {
    co_await prune_expired();
    for (bool first_start = true;; first_start = false) {
        auto session = co_await get_or_create(key, spec);
        if (!session) {
            co_return fail(std::move(session.error()));
        }
        // A stop that came while the shell was being launched found nothing to end.
        if (stop_requested != nullptr && *stop_requested) {
            co_await drop_if_same(key, *session);
            co_return fail("shell session exited unexpectedly before completing command: ");
        }
        auto result =
            co_await (*session)->run_command(command, cwd, environment, timeout, live_output);
        if (result) {
            co_return result;
        }
        co_await drop_if_same(key, *session);
        // Nothing ran; bubblewrap binds the mounts it finds anew.
        if (!first_start || !(*session)->start_refusal()) {
            co_return result;
        }
    }
}

asio::awaitable<Result<ShellCommandResult>> ShellSessionManager::exec_host(
    std::string session_id, std::string command, std::optional<std::string> cwd,
    EnvironmentPairs environment, Clock::duration timeout, SharedLiveOutput live_output,
    const std::atomic_bool* stop_requested, std::optional<ConfinementRoots> confined_to) {
    SessionSpec spec = HostSpec{cwd, std::move(confined_to)};
    auto result =
        co_await run_in(host_key(session_id), std::move(spec), std::move(command), std::move(cwd),
                        std::move(environment), timeout, std::move(live_output), stop_requested);
    co_return result;
}

asio::awaitable<Result<ShellCommandResult>> ShellSessionManager::exec_container(
    std::string bot_id, std::string session_id, std::string runtime_bin, std::string container_name,
    std::string command, std::string workdir, Clock::duration timeout, SharedLiveOutput live_output,
    const std::atomic_bool* stop_requested) {
    SessionSpec spec = ContainerSpec{std::move(runtime_bin), std::move(container_name), workdir};
    std::optional<std::string> cwd(std::move(workdir));
    auto result =
        co_await run_in(container_key(bot_id, session_id), std::move(spec), std::move(command),
                        std::move(cwd), {}, timeout, std::move(live_output), stop_requested);
    co_return result;
}

asio::awaitable<void> ShellSessionManager::kill_host_session(std::string session_id) {
    co_await drop_session(host_key(session_id));
}

asio::awaitable<void> ShellSessionManager::drop_sessions_with_prefix(std::string prefix) {
    std::vector<std::string> keys;
    {
        auto sessions = co_await sessions_.lock();
        for (const auto& [key, session] : *sessions) {
            if (key.starts_with(prefix)) {
                keys.push_back(key);
            }
        }
    }
    for (auto& key : keys) {
        co_await drop_session(std::move(key));
    }
}

asio::awaitable<std::shared_ptr<ShellSession>> ShellSessionManager::find(std::string key) {
    auto sessions = co_await sessions_.lock();
    auto found = sessions->find(key);
    co_return found == sessions->end() ? nullptr : found->second;
}

} // namespace tarn::shell_sessions
