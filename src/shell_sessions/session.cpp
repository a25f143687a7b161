#include "shell_sessions/session.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "containers/engine/container_processes.hpp"
#include "platform/sandbox/confined_launch.hpp"
#include "platform/text/ascii.hpp"
#include "platform/try.hpp"
#include "shell_sessions/completion_scan.hpp"
#include "shell_sessions/interactive_prompt.hpp"
#include "shell_sessions/markers.hpp"

namespace tarn::shell_sessions {

namespace asio = boost::asio;

namespace {

constexpr platform::pty::WindowSize kWindow{30, 120};

bool readable_now(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, 0) > 0 && (entry.revents & POLLIN) != 0;
}

long long whole_milliseconds(ShellSession::Clock::duration duration) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

// Clears the in-progress flag when a command ends, however it ends.
class CommandInProgress {
public:
    explicit CommandInProgress(std::atomic_bool& flag) : flag_(flag) { flag_ = true; }
    ~CommandInProgress() { flag_ = false; }
    CommandInProgress(const CommandInProgress&) = delete;
    CommandInProgress& operator=(const CommandInProgress&) = delete;

private:
    std::atomic_bool& flag_;
};

} // namespace

ShellSession::ShellSession(SessionSpec spec, asio::any_io_executor executor,
                           platform::fs::UniqueFd master, Process process)
    : spec_(std::move(spec)), executor_(executor),
      stream_(std::make_shared<Stream>(std::move(master), std::move(process))),
      last_used_(Clock::now()), command_lock_(executor) {}

ShellSession::~ShellSession() {
    if (reader_.joinable()) {
        terminate();
        reader_.join();
    }
}

Status ShellSession::start_reader() {
    try {
        reader_ = std::thread([stream = stream_] { stream->read_until_exit(); });
    } catch (const std::system_error& error) {
        return fail(fmt::format("failed to spawn shell session: {}", error.what()));
    }
    return {};
}

ShellSession::Clock::time_point ShellSession::last_used() const {
    std::lock_guard lock(last_used_mutex_);
    return last_used_;
}

Status ShellSession::write_line(const std::string& line) {
    std::lock_guard lock(writer_mutex_);
    auto write_all = [this](std::string_view bytes) -> Status {
        while (!bytes.empty()) {
            const auto written = ::write(stream_->master.get(), bytes.data(), bytes.size());
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return fail(std::strerror(errno));
            }
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        return {};
    };
    if (auto written = write_all(line); !written) {
        return fail(fmt::format("failed to write shell command: {}", written.error()));
    }
    if (auto written = write_all("\n"); !written) {
        return fail(fmt::format("failed to finalize shell command: {}", written.error()));
    }
    // A terminal descriptor has no user-space buffer: what was written is with the shell.
    return {};
}

asio::awaitable<Result<ShellCommandResult>>
ShellSession::run_command(std::string command, std::optional<std::string> cwd,
                          EnvironmentPairs environment, Clock::duration timeout,
                          SharedLiveOutput live_output) {
    auto self = shared_from_this();
    auto command_guard = co_await command_lock_.lock();
    CommandInProgress in_progress(command_in_progress_);
    {
        std::lock_guard lock(stream_->output_mutex);
        stream_->output.clear();
    }
    const std::string marker_id = new_marker_id();
    const auto entry =
        host_confinement_roots(spec_) != nullptr ? FolderEntry::Verified : FolderEntry::ByName;
    TARN_CO_CHECK(write_line(wrap_posix_command(command, cwd, marker_id, environment, entry)));

    auto deadline_passed = std::make_shared<std::atomic_bool>(false);
    asio::steady_timer timer(executor_, timeout);
    std::weak_ptr<ShellSession> weak = self;
    timer.async_wait([weak, deadline_passed](boost::system::error_code error) {
        if (error) {
            return;
        }
        *deadline_passed = true;
        if (auto session = weak.lock()) {
            session->stream_->output_notify.notify_all();
        }
    });
    auto waited = co_await wait_for_completion(marker_id, live_output, deadline_passed);
    timer.cancel();
    if (!waited) {
        co_return fail(std::move(waited.error()));
    }
    if (!*waited) {
        terminate();
        co_return fail(fmt::format("Command timed out after {}ms", whole_milliseconds(timeout)));
    }
    bool truncated = false;
    {
        std::lock_guard lock(stream_->output_mutex);
        truncated = stream_->output.truncated();
    }
    TARN_CO_TRY(result, parse_shell_output_with_truncation(**waited, marker_id, truncated));
    {
        std::lock_guard lock(last_used_mutex_);
        last_used_ = Clock::now();
    }
    co_return result;
}

asio::awaitable<Result<std::optional<std::string>>>
ShellSession::wait_for_completion(const std::string& marker_id, const SharedLiveOutput& live_output,
                                  const std::shared_ptr<std::atomic_bool>& deadline_passed) {
    const std::string needle = completion_needle(marker_id);
    const auto executor = co_await asio::this_coro::executor;
    LiveOutputThrottle throttle;
    CompletionScan completion(needle);
    for (;;) {
        // Registered before the buffer is read, so a change made meanwhile still wakes us.
        auto registration = stream_->output_notify.register_waiter(executor);
        std::optional<std::string> raw;
        bool complete = false;
        bool may_wait_for_input = false;
        bool truncated = false;
        const auto now = Clock::now();
        {
            std::lock_guard lock(stream_->output_mutex);
            const std::string_view text = stream_->output.text();
            complete = completion.complete(text, stream_->output.appended());
            may_wait_for_input = !complete && last_line_may_wait_for_input(text);
            truncated = stream_->output.truncated();
            if (complete || may_wait_for_input || (live_output && throttle.due(false, now))) {
                raw.emplace(text);
            }
        }
        if (live_output && raw && throttle.due(complete, now)) {
            if (auto view = throttle.take(live_shell_output_snapshot(*raw, marker_id, truncated),
                                          complete, now)) {
                (*live_output)(*view);
            }
        }
        if (complete) {
            co_return std::move(raw);
        }
        if (may_wait_for_input) {
            if (auto prompt = interactive_prompt_error(*raw, needle)) {
                co_return fail(std::move(*prompt));
            }
        }
        if (stream_->exited) {
            std::string rest;
            {
                std::lock_guard lock(stream_->output_mutex);
                rest = platform::text::trim(stream_->output.text());
            }
            co_return fail(fmt::format(
                "shell session exited unexpectedly before completing command: {}", rest));
        }
        if (*deadline_passed) {
            co_return std::optional<std::string>();
        }
        co_await registration.wait();
    }
}

std::optional<std::string> ShellSession::start_refusal() const {
    if (!stream_->behind_namespace || !stream_->exited) {
        return std::nullopt;
    }
    std::lock_guard lock(stream_->output_mutex);
    const std::string_view text = stream_->output.text();
    if (stream_->output.truncated() || text.find(kStartMarkerPrefix) != std::string_view::npos) {
        return std::nullopt;
    }
    return platform::sandbox::namespace_refusal(text);
}

void ShellSession::Stream::append_output(std::string_view bytes) {
    {
        std::lock_guard lock(output_mutex);
        output.append_read(bytes);
    }
    output_notify.notify_all();
}

void ShellSession::Stream::mark_exited() {
    exited = true;
    output_notify.notify_all();
}

void ShellSession::terminate() {
    stream_->exited = true;
    stream_->child->kill_session();
    if (const pid_t group = container_shell_pid_.exchange(0); group > 0) {
        const auto& container = std::get<ContainerSpec>(spec_);
        containers::engine::end_container_process_group(container.runtime_bin,
                                                        container.container_name, group);
    }
    stream_->output_notify.notify_all();
}

void ShellSession::Stream::read_until_exit() {
    char buffer[4096];
    pollfd watched[2] = {{master.get(), POLLIN, 0}, {child->exit_fd(), POLLIN, 0}};
    for (;;) {
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if ((watched[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            const auto got = ::read(master.get(), buffer, sizeof buffer);
            if (got > 0) {
                append_output(std::string_view(buffer, static_cast<std::size_t>(got)));
                continue;
            }
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
                continue;
            }
            break;
        }
        if ((watched[1].revents & (POLLIN | POLLHUP)) != 0) {
            break;
        }
    }
    child->reap();
    while (readable_now(master.get())) {
        const auto got = ::read(master.get(), buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        append_output(std::string_view(buffer, static_cast<std::size_t>(got)));
    }
    mark_exited();
}

Status configure_pty_input(int master_fd) {
    auto attributes = platform::pty::read_attributes(master_fd);
    if (!attributes) {
        return fail("failed to read PTY termios");
    }
    attributes->c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    attributes->c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
    attributes->c_cc[VMIN] = 1;
    attributes->c_cc[VTIME] = 0;
    if (!platform::pty::apply_attributes(master_fd, *attributes)) {
        return fail("failed to configure PTY input mode");
    }
    return {};
}

Result<ShellSession::Process> spawn_shell_process(const SessionSpec& spec,
                                                  const platform::pty::PtyPair& pair) {
    auto request = command_builder_for_spec(spec);
    const auto* roots = host_confinement_roots(spec);
    if (roots == nullptr) {
        TARN_TRY(child, platform::pty::spawn_on_slave(request, pair));
        return ShellSession::Process{std::move(child), std::nullopt, false};
    }
    TARN_TRY(confinement, confine_host_program(*roots));
    confinement.wrap(request);
    Result<std::unique_ptr<platform::pty::PtyChild>> child = fail("the shell was not started");
    const auto spawn = [&] { child = platform::pty::spawn_on_slave(request, pair); };
    if (const auto& ruleset = confinement.launch.ruleset) {
        TARN_CHECK(platform::sandbox::run_confined(*ruleset, spawn));
    } else {
        spawn();
    }
    if (!child) {
        return fail(std::move(child.error()));
    }
    return ShellSession::Process{std::move(*child), std::move(confinement.temp),
                                 !confinement.launch.prefix.empty()};
}

Result<std::shared_ptr<ShellSession>> spawn_session(const SessionSpec& spec,
                                                    asio::any_io_executor executor) {
    auto pair = platform::pty::open_pty(kWindow);
    if (!pair) {
        return fail(fmt::format("failed to create PTY: {}", pair.error()));
    }
    TARN_CHECK(configure_pty_input(pair->master.get()));
    auto child = spawn_shell_process(spec, *pair);
    if (!child) {
        return fail(fmt::format("failed to spawn shell session: {}", child.error()));
    }
    auto session = std::make_shared<ShellSession>(spec, std::move(executor),
                                                  std::move(pair->master), std::move(*child));
    if (auto started = session->start_reader(); !started) {
        session->terminate();
        return fail(std::move(started.error()));
    }
    // The slave end closes here: the reader sees the end of the stream once the shell is gone.
    return session;
}

} // namespace tarn::shell_sessions
