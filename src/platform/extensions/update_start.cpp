/*
 * Carries a restart across three program runs: the old program execs its kept copy, the copy forks
 * the update and waits on a pipe, and the update writes one byte to that pipe once it is up. If
 * the pipe closes or the run ends without that byte, the copy renames itself back over the
 * executable and execs it with the reason in the environment. take_start_environment must run
 * before report_started and update_start_failure, since it fills the two variables they use.
 */
#include "platform/extensions/update_start.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "platform/extensions/update_install.hpp"

extern char** environ;

namespace tarn::platform::extensions {

namespace {

// -1 while no program waits for a report; otherwise the write end of the watcher's pipe, owned
// here until report_started closes it.
int report_fd = -1;
std::string failure_notice;

// Marks every descriptor above the standard streams but `kept` close-on-exec: the sockets of this
// program, which Asio opens without it, would otherwise hold its ports in the next one.
void close_on_exec_beyond_streams(int kept = -1) {
    constexpr unsigned kFirst = STDERR_FILENO + 1;
    // Without a descriptor to keep, the whole range from 3 up is marked.
    if (kept < static_cast<int>(kFirst)) {
        ::close_range(kFirst, ~0U, CLOSE_RANGE_CLOEXEC);
        return;
    }
    // With `kept` at 3 there is nothing below it to mark, and the range 3 to 2 would be invalid.
    // With 7, the calls cover 3 to 6 and then 8 upwards.
    if (static_cast<unsigned>(kept) > kFirst) {
        ::close_range(kFirst, static_cast<unsigned>(kept) - 1, CLOSE_RANGE_CLOEXEC);
    }
    ::close_range(static_cast<unsigned>(kept) + 1, ~0U, CLOSE_RANGE_CLOEXEC);
}

std::string take_variable(std::string_view name) {
    const std::string key(name);
    const char* value = std::getenv(key.c_str());
    // Copied before unsetenv, which may invalidate the pointer from getenv. An unset variable and
    // an empty one both give "".
    std::string taken = value ? value : "";
    ::unsetenv(key.c_str());
    return taken;
}

// This environment without either variable, plus `extra` ("NAME=value").
std::vector<std::string> environment_with(const std::string& extra) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        // The "=" in the prefix keeps variables whose names merely begin the same way.
        if (!text.starts_with(fmt::format("{}=", kStartReportDescriptor)) &&
            !text.starts_with(fmt::format("{}=", kUpdateStartFailure))) {
            entries.emplace_back(text);
        }
    }
    entries.push_back(extra);
    return entries;
}

// Builds the null-terminated array that exec expects. The pointers borrow from `texts`, which must
// stay alive and unchanged until the exec.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

std::string ending(int status) {
    if (WIFSIGNALED(status)) {
        return fmt::format("it stopped on signal {} ({})", WTERMSIG(status),
                           ::strsignal(WTERMSIG(status)));
    }
    return fmt::format("it ended with code {}", WEXITSTATUS(status));
}

// Whether the run reported its start before it ended; `status` is how it ended otherwise.
bool wait_for_start(pid_t child, int report, int& status) {
    // The process descriptor becomes readable when the child ends, so one poll can wait for the
    // report and the end together. If it cannot be opened, only the pipe is watched, and its
    // hang-up marks the end.
    const int ended = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    pollfd watched[2] = {{report, POLLIN, 0}, {ended, POLLIN, 0}};
    for (;;) {
        if (::poll(watched, ended >= 0 ? 2 : 1, -1) < 0 && errno != EINTR) {
            break;
        }
        char byte = 0;
        // Tested before the end conditions, so a run that reports and exits at once still counts
        // as started.
        if (watched[0].revents & POLLIN && ::read(report, &byte, 1) == 1) {
            if (ended >= 0) {
                ::close(ended);
            }
            return true;
        }
        // A closed report descriptor or a run that ended: nothing more will come.
        if (watched[0].revents & (POLLHUP | POLLERR | POLLIN) || watched[1].revents) {
            break;
        }
    }
    if (ended >= 0) {
        ::close(ended);
    }
    // Blocks until the child has really ended, even if it closed the pipe earlier, so the caller
    // never puts the old program back while the update runs. It also reaps the child and fills
    // `status`.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return false;
}

} // namespace

void take_start_environment() {
    const auto descriptor = take_variable(kStartReportDescriptor);
    failure_notice = take_variable(kUpdateStartFailure);
    char* end = nullptr;
    const long fd = std::strtol(descriptor.c_str(), &end, 10);
    // "5" is taken if descriptor 5 is open; "", "5x" and "2" are ignored. Close-on-exec is set
    // because the descriptor arrived without it, and a program started from here would otherwise
    // hold the pipe open.
    if (!descriptor.empty() && *end == '\0' && fd > 2 && ::fcntl(static_cast<int>(fd), F_SETFD,
                                                                 FD_CLOEXEC) == 0) {
        report_fd = static_cast<int>(fd);
    }
}

void report_started(const std::filesystem::path& executable) {
    if (report_fd >= 0) {
        (void)!::write(report_fd, "s", 1);
        ::close(report_fd);
        report_fd = -1;
    }
    // Comes after the report: until the watcher has its byte, it may still need the kept copy to
    // go back.
    drop_previous_program(executable);
}

const std::string& update_start_failure() {
    return failure_notice;
}

bool runs_as_kept_copy_of(const std::filesystem::path& executable) {
    std::error_code unreadable;
    // Compares the files themselves rather than their paths; a missing copy or another error gives
    // false.
    return std::filesystem::equivalent(previous_program(executable), "/proc/self/exe", unreadable);
}

Status restart_into_watched_update(const std::filesystem::path& executable,
                                   const std::vector<std::string>& args) {
    const auto previous = previous_program(executable).string();
    std::vector<std::string> arguments = {previous, std::string(kWatchUpdateArgument),
                                          executable.string()};
    arguments.insert(arguments.end(), args.begin(), args.end());
    auto argv = pointers(arguments);
    // This only marks the descriptors, so if execv fails the running program still has them open.
    close_on_exec_beyond_streams();
    ::execv(previous.c_str(), argv.data());
    return fail(fmt::format("Failed to restart: {}", std::strerror(errno)));
}

Status run_watched_update(const std::filesystem::path& executable,
                          const std::vector<std::string>& args) {
    std::vector<std::string> arguments = args;
    auto argv = pointers(arguments);
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return fail(fmt::format("Failed to restart: {}", std::strerror(errno)));
    }
    // The run's end of the pipe gets a number of its own that stays open across exec.
    const int inherited = ::fcntl(report[1], F_DUPFD, 3);
    ::close(report[1]);
    if (inherited < 0) {
        const int cause = errno;
        ::close(report[0]);
        return fail(fmt::format("Failed to restart: {}", std::strerror(cause)));
    }
    // Prepared before the fork, so the child only has to make system calls before its exec.
    auto environment = environment_with(fmt::format("{}={}", kStartReportDescriptor, inherited));
    auto envp = pointers(environment);
    const pid_t child = ::fork();
    if (child == 0) {
        close_on_exec_beyond_streams(inherited);
        ::execve(executable.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    // errno is saved before close can change it. Closing this copy of the write end matters too:
    // while the watcher held it, the child's end would not show as a hang-up on the pipe.
    const int cause = errno;
    ::close(inherited);
    if (child < 0) {
        ::close(report[0]);
        return fail(fmt::format("Failed to restart: {}", std::strerror(cause)));
    }
    int status = 0;
    const bool started = wait_for_start(child, report[0], status);
    ::close(report[0]);
    if (started) {
        // Ends at once, without running destructors or exit handlers.
        std::_Exit(0);
    }
    const auto previous = previous_program(executable);
    if (::rename(previous.c_str(), executable.c_str()) != 0) {
        return fail(fmt::format("The update did not start ({}) and the program it replaced "
                                "could not be put back: {}",
                                ending(status), std::strerror(errno)));
    }
    // The report variable is left out here, so the restored program runs unwatched. A child whose
    // exec failed shows up in this text as "it ended with code 127".
    auto restored = environment_with(fmt::format(
        "{}=The update did not start ({}), so Vesk Tarn went back to the version you had.",
        kUpdateStartFailure, ending(status)));
    auto restored_envp = pointers(restored);
    ::execve(executable.c_str(), argv.data(), restored_envp.data());
    return fail(fmt::format("Failed to restart: {}", std::strerror(errno)));
}

} // namespace tarn::platform::extensions
