#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "platform/fs/unique_fd.hpp"
#include "platform/pty/pty.hpp"
#include "platform/result.hpp"
#include "platform/runtime/async_mutex.hpp"
#include "platform/runtime/wake_all_notifier.hpp"
#include "shell_sessions/host_confinement.hpp"
#include "shell_sessions/live_output.hpp"
#include "shell_sessions/output.hpp"
#include "shell_sessions/output_buffer.hpp"
#include "shell_sessions/session_spec.hpp"
#include "shell_sessions/wrap.hpp"

namespace tarn::shell_sessions {

// One long-lived POSIX shell on a pseudo-terminal that runs one marker-framed command at a time.
// A reader thread collects what the shell prints; it ends, reaping the shell and killing what is
// left of the processes it started, when the shell exits. The session ends the shell and waits
// for that thread when it goes: a wake the thread gives still touches the waiter's executor, so
// the thread must not outlive the runtime behind it.
class ShellSession : public std::enable_shared_from_this<ShellSession> {
public:
    using Clock = std::chrono::steady_clock;

    // A started shell; a confined one keeps its private temporary folder until it has ended.
    struct Process {
        std::unique_ptr<platform::pty::PtyChild> child;
        std::optional<PrivateTempFolder> private_temp;
        // Started behind bubblewrap, which may refuse to start it.
        bool behind_namespace = false;
    };

    ShellSession(SessionSpec spec, boost::asio::any_io_executor executor,
                 platform::fs::UniqueFd master, Process process);
    ~ShellSession();

    // Starts the reader thread. Errors: "failed to spawn shell session: {}".
    Status start_reader();

    const SessionSpec& spec() const { return spec_; }
    pid_t shell_pid() const { return stream_->child->pid(); }

    // Runs one command and waits for its completion line. Errors: "failed to write shell
    // command: {}", "failed to finalize shell command: {}", "failed to flush shell command: {}",
    // "Command timed out after {}ms" (the session is then terminated), the interactive-prompt
    // message, "shell session exited unexpectedly before completing command: {}" and the output
    // parser's.
    boost::asio::awaitable<Result<ShellCommandResult>>
    run_command(std::string command, std::optional<std::string> cwd, EnvironmentPairs environment,
                Clock::duration timeout, SharedLiveOutput live_output);

    // Marks the session exited, kills the shell with every process it started (in a container
    // also the shell's process group there, once known) and wakes every waiter. Never fails.
    void terminate();

    // The process id of a container session's shell inside its container.
    void set_container_shell_pid(pid_t pid) { container_shell_pid_ = pid; }

    bool exited() const { return stream_->exited.load(); }
    // bubblewrap's words when it could not start the shell: the session ended before the
    // command began, having printed only them. A start that finds the mounts as they are now
    // may succeed, as when one went away while bubblewrap bound them.
    std::optional<std::string> start_refusal() const;
    bool command_in_progress() const { return command_in_progress_.load(); }
    Clock::time_point last_used() const;

private:
    // What the reader thread shares with the session.
    struct Stream {
        Stream(platform::fs::UniqueFd master_fd, Process shell)
            : master(std::move(master_fd)), child(std::move(shell.child)),
              private_temp(std::move(shell.private_temp)),
              behind_namespace(shell.behind_namespace) {}

        // The reader thread's work; runs until the shell has ended.
        void read_until_exit();
        void append_output(std::string_view bytes);
        void mark_exited();

        platform::fs::UniqueFd master;
        std::unique_ptr<platform::pty::PtyChild> child;
        std::optional<PrivateTempFolder> private_temp;
        const bool behind_namespace;
        mutable std::mutex output_mutex;
        OutputBuffer output;
        platform::runtime::WakeAllNotifier output_notify;
        std::atomic_bool exited = false;
    };

    // Nullopt when `deadline_passed` was set first.
    boost::asio::awaitable<Result<std::optional<std::string>>>
    wait_for_completion(const std::string& marker_id, const SharedLiveOutput& live_output,
                        const std::shared_ptr<std::atomic_bool>& deadline_passed);
    Status write_line(const std::string& line);

    const SessionSpec spec_;
    boost::asio::any_io_executor executor_;
    std::shared_ptr<Stream> stream_;
    std::mutex writer_mutex_;
    mutable std::mutex last_used_mutex_;
    Clock::time_point last_used_;
    struct Unit {};
    platform::runtime::AsyncMutex<Unit> command_lock_;
    std::atomic_bool command_in_progress_ = false;
    std::atomic<pid_t> container_shell_pid_ = 0;
    std::thread reader_;
};

// Opens a 30 by 120 pseudo-terminal with unedited, unechoed input, starts the spec's shell on it
// and its reader thread. Errors: "failed to create PTY: {}", "failed to read PTY termios",
// "failed to configure PTY input mode", "failed to spawn shell session: {}",
// "failed to clone PTY reader: {}".
Result<std::shared_ptr<ShellSession>> spawn_session(const SessionSpec& spec,
                                                    boost::asio::any_io_executor executor);

// Clears ICANON, ECHO, IXON and IXOFF and sets VMIN 1, VTIME 0 at once.
// Errors: "failed to read PTY termios", "failed to configure PTY input mode".
Status configure_pty_input(int master_fd);

// Starts the shell of a session; the one place a session's process is launched. A host spec
// with roots to confine it to starts the shell confined (where the kernel has Landlock), with a
// private temporary folder as TMPDIR. Errors: the system's message, or the sandbox's.
Result<ShellSession::Process> spawn_shell_process(const SessionSpec& spec,
                                                  const platform::pty::PtyPair& pair);

} // namespace tarn::shell_sessions
