/*
 * Starts child processes, reads their output and ends whole process trees. A child is created by
 * fork and exec, with a pipe that tells the parent whether exec worked; from then on a
 * ChildProcess owns its pid and output descriptor. Family relations and process states come from
 * /proc, which is only a snapshot, so the code rereads it and polls until a deadline. Stopping a
 * process first collects its descendants, then signals them together and reaps those that become
 * children of the test process.
 */
#include "process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

#include <fmt/format.h>

extern char** environ;

namespace tarn::testing {

namespace {

using Clock = std::chrono::steady_clock;
// Pause between two looks at a process; a wait may overrun its limit by about this much.
constexpr auto kPollInterval = std::chrono::milliseconds(10);

struct ProcStat {
    pid_t parent;
    char state;
};

// Gives nullopt when the process has gone or its line cannot be parsed. For "42 (a) b) S 7 …" the
// last bracket is the one after "b", so the rest starts with " S 7": state S, parent 7.
std::optional<ProcStat> read_stat(pid_t pid) {
    std::ifstream file(fmt::format("/proc/{}/stat", pid));
    std::string text;
    if (!std::getline(file, text)) {
        return std::nullopt;
    }
    // "pid (comm) state ppid …": the command name may itself hold spaces and brackets.
    const auto close = text.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream rest(text.substr(close + 1));
    ProcStat stat{};
    rest >> stat.state >> stat.parent;
    return rest ? std::optional(stat) : std::nullopt;
}

// Entries of /proc made only of digits are processes. If /proc cannot be opened, the iterator
// starts at its end and the list is empty.
std::vector<pid_t> all_pids() {
    std::vector<pid_t> pids;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) {
            pids.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    return pids;
}

// Reaps `pid` if it is an exited child of the test process.
void reap_if_child(pid_t pid) {
    ::waitpid(pid, nullptr, WNOHANG);
}

// Expects a status from waitpid() for a process that has ended. Exit code 3 stays 3; death by
// SIGKILL (9) becomes 137.
int decode_status(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A null-terminated pointer array as exec wants it. The pointers lead into `storage`, so they are
// taken only once the strings are in their final place, and a copy of this object would still
// point into the original.
struct CStrings {
    std::vector<std::string> storage;
    std::vector<char*> pointers;

    explicit CStrings(std::vector<std::string> values) : storage(std::move(values)) {
        for (auto& value : storage) {
            pointers.push_back(value.data());
        }
        pointers.push_back(nullptr);
    }
};

// Closes its descriptor at the end of the scope; -1 means none. It must not be copied, or the same
// number would be closed twice.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    // Hands the descriptor over, so the destructor no longer closes it.
    int take() { return std::exchange(fd, -1); }
};

// The read end of a pipe that holds `text` and then ends, or -1.
int input_pipe(std::string_view text) {
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return -1;
    }
    // The text is written before any reader runs, so a text larger than the pipe's buffer would
    // block here. Closing this end on return is what lets the reader reach the end of input.
    Fd write_end{ends[1]};
    if (::write(write_end.fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        ::close(ends[0]);
        return -1;
    }
    return ends[0];
}

} // namespace

Environment current_environment() {
    Environment environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        // The first '=' divides name and value: "A=b=c" gives A the value "b=c".
        const auto equals = text.find('=');
        if (equals != std::string_view::npos) {
            environment.emplace(text.substr(0, equals), text.substr(equals + 1));
        }
    }
    return environment;
}

// The child reports a failed exec through a close-on-exec pipe, so a missing program comes back as
// an error here and not as a process that exits with 127.
Result<ChildProcess> ChildProcess::spawn(const SpawnOptions& options) {
    if (options.argv.empty()) {
        return fail("no program to start");
    }
    // Argument and environment arrays are built before the fork, because allocating memory in the
    // child is not async-signal-safe.
    CStrings argv(options.argv);
    std::vector<std::string> pairs;
    for (const auto& [name, value] : options.environment) {
        pairs.push_back(name + "=" + value);
    }
    CStrings envp(std::move(pairs));

    Fd input{options.standard_input ? input_pipe(*options.standard_input)
                                    : ::open("/dev/null", O_RDONLY | O_CLOEXEC)};
    // Appending lets a log be shared by several programs and keeps what earlier ones wrote.
    Fd output{options.log_file ? ::open(options.log_file->c_str(),
                                        O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)
                               : ::open("/dev/null", O_WRONLY | O_CLOEXEC)};
    // Without a file of its own, standard error is a duplicate of the output descriptor, so both
    // streams land in the same place.
    Fd error_output{options.error_file ? ::open(options.error_file->c_str(),
                                                O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)
                                       : ::fcntl(output.fd, F_DUPFD_CLOEXEC, 0)};
    if (input.fd < 0 || output.fd < 0 || error_output.fd < 0) {
        return fail(fmt::format("cannot open the input or output of {}: {}", options.argv[0],
                                std::strerror(errno)));
    }
    int stdout_pipe[2] = {-1, -1};
    int exec_error_pipe[2] = {-1, -1};
    if ((options.captured_output && ::pipe2(stdout_pipe, O_CLOEXEC) != 0) ||
        ::pipe2(exec_error_pipe, O_CLOEXEC) != 0) {
        return fail(fmt::format("cannot create a pipe: {}", std::strerror(errno)));
    }
    Fd stdout_read{stdout_pipe[0]};
    Fd stdout_write{stdout_pipe[1]};
    Fd error_read{exec_error_pipe[0]};
    Fd error_write{exec_error_pipe[1]};

    // Read before the fork so that the child can tell whether its parent is still the same.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        return fail(fmt::format("cannot fork: {}", std::strerror(errno)));
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal covers only a parent that dies after prctl(). If the test ended before
        // that, the child already has another parent and must leave by itself.
        if (::getppid() != parent) {
            ::_exit(127);
        }
        // Blocked signals and ignored ones survive exec; the program would otherwise inherit the
        // test's mask and any ignored SIGPIPE.
        sigset_t all;
        ::sigemptyset(&all);
        ::sigprocmask(SIG_SETMASK, &all, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        ::dup2(input.fd, STDIN_FILENO);
        ::dup2(output.fd, STDOUT_FILENO);
        ::dup2(error_output.fd, STDERR_FILENO);
        // Nothing else of the test (driver connections, the display) leaks into the program.
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        // Comes after close_range(), which would mark the descriptor close-on-exec again. dup2()
        // clears that mark on its target, but does nothing when both numbers are equal, hence the
        // separate branch. A value of 1 replaces the log as standard output.
        if (options.captured_output) {
            if (stdout_write.fd == *options.captured_output) {
                ::fcntl(stdout_write.fd, F_SETFD, 0);
            } else {
                ::dup2(stdout_write.fd, *options.captured_output);
            }
        }
        ::execvpe(argv.pointers[0], argv.pointers.data(), envp.pointers.data());
        // Saved at once, before another call can change errno.
        const int error = errno;
        [[maybe_unused]] auto written = ::write(error_write.fd, &error, sizeof error);
        ::_exit(127);
    }
    ::close(error_write.take());
    ::close(stdout_write.take());
    // Blocks until exec is decided. Success closes the child's write end and read() returns 0;
    // failure delivers the error number. The parent's own write end has to be closed first, or the
    // end of the pipe would never come.
    int exec_error = 0;
    if (::read(error_read.fd, &exec_error, sizeof exec_error) == sizeof exec_error) {
        ::waitpid(pid, nullptr, 0);
        return fail(fmt::format("cannot start {}: {}", options.argv[0], std::strerror(exec_error)));
    }
    return ChildProcess(pid, stdout_read.take());
}

// The source is left with -1 for pid and descriptor, so its destructor neither stops nor closes
// anything.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), stdout_fd_(std::exchange(other.stdout_fd_, -1)),
      pending_output_(std::move(other.pending_output_)), exit_status_(other.exit_status_) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // The process held so far is ended first; otherwise nothing would own it any more.
        stop();
        release();
        pid_ = std::exchange(other.pid_, -1);
        stdout_fd_ = std::exchange(other.stdout_fd_, -1);
        pending_output_ = std::move(other.pending_output_);
        exit_status_ = other.exit_status_;
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    stop();
    release();
}

void ChildProcess::release() {
    if (stdout_fd_ >= 0) {
        ::close(stdout_fd_);
        // Resetting to -1 makes a second call harmless.
        stdout_fd_ = -1;
    }
}

// Output is gathered in pending_output_ across calls. If one read brings "ab\ncd", this call
// returns "ab" and "cd" waits for the rest of its line.
Result<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout) {
    if (stdout_fd_ < 0) {
        return fail("the output of this process is not captured");
    }
    const auto deadline = Clock::now() + timeout;
    while (true) {
        if (const auto end = pending_output_.find('\n'); end != std::string::npos) {
            std::string line = pending_output_.substr(0, end);
            pending_output_.erase(0, end + 1);
            return line;
        }
        // Rounded down to whole milliseconds: with 0.6 ms left the count is 0 and the call times
        // out.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return fail(
                fmt::format("process {} wrote no full line within {} ms", pid_, timeout.count()));
        }
        pollfd ready{stdout_fd_, POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno != EINTR) {
            return fail(fmt::format("cannot wait for output: {}", std::strerror(errno)));
        }
        // Timed out or interrupted by a signal; the deadline check at the top of the loop decides
        // which way it goes.
        if (polled <= 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t count = ::read(stdout_fd_, buffer, sizeof buffer);
        // End of output. Text without a final line end is not returned as a line.
        if (count == 0) {
            return fail(fmt::format("process {} closed its output", pid_));
        }
        if (count > 0) {
            pending_output_.append(buffer, static_cast<std::size_t>(count));
        }
    }
}

std::optional<int> ChildProcess::wait_for_exit(std::chrono::milliseconds timeout) {
    // The kernel hands out a status once, so it is kept for later calls. A pid of -1 must not
    // reach waitpid(), where it would mean any child of the test.
    if (exit_status_ || pid_ < 0) {
        return exit_status_;
    }
    const auto deadline = Clock::now() + timeout;
    while (true) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            exit_status_ = decode_status(status);
            return exit_status_;
        }
        if (done < 0 && errno == ECHILD) {
            exit_status_ = -1; // reaped elsewhere; the status is lost
            return exit_status_;
        }
        // Tested after waitpid(), so a timeout of zero still looks once; stop() relies on that.
        if (Clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

void ChildProcess::stop(std::chrono::milliseconds grace) {
    // Also true once reaped elsewhere: its pid may then belong to someone else.
    if (pid_ < 0 || wait_for_exit(std::chrono::milliseconds(0))) {
        return;
    }
    // Collected while the process still lives: once it dies, its children get a new parent and can
    // no longer be found through it.
    auto targets = descendants_of(pid_);
    targets.push_back(pid_);
    end_processes(targets, grace);
    // end_processes() normally has reaped the process by now, so this records -1 and keeps later
    // calls from signalling the pid. Code that needs the real status has to call wait_for_exit()
    // before stop().
    wait_for_exit(grace);
}

void become_subreaper() {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

std::vector<pid_t> descendants_of(pid_t root) {
    // The scan is not atomic. Zombies stay in the walk, so that a child read while its parent was
    // alive is still reached; a child whose parent was reaped meanwhile has been handed on to a
    // new parent, so it is read again.
    std::map<pid_t, ProcStat> table;
    for (pid_t pid : all_pids()) {
        if (auto stat = read_stat(pid)) {
            table.emplace(pid, *stat);
        }
    }
    for (auto& [pid, stat] : table) {
        // The parent is not in the table, so it vanished during the scan or was never listed. If
        // the process itself is gone too, the old entry stays.
        if (stat.parent != root && !table.contains(stat.parent)) {
            stat = read_stat(pid).value_or(stat);
        }
    }
    std::multimap<pid_t, pid_t> children;
    for (const auto& [pid, stat] : table) {
        children.emplace(stat.parent, pid);
    }
    std::vector<pid_t> found;
    // Depth-first walk from `root`. If 11 is a zombie child of 10 and 12 was read as a child of
    // 11, the result for 10 is just 12, yet 12 is reached only because 11 was walked through.
    std::vector<pid_t> pending{root};
    while (!pending.empty()) {
        const pid_t parent = pending.back();
        pending.pop_back();
        auto [first, last] = children.equal_range(parent);
        for (auto it = first; it != last; ++it) {
            const pid_t child = it->second;
            const char state = table.at(child).state;
            if (state != 'Z' && state != 'X') {
                found.push_back(child);
            }
            pending.push_back(child);
        }
    }
    return found;
}

void reap_zombie_children(std::chrono::milliseconds limit) {
    const pid_t self = ::getpid();
    const auto deadline = Clock::now() + limit;
    while (true) {
        // A process shows as a zombie once its main thread has ended; it can only be reaped when
        // its other threads have ended too.
        bool waiting = false;
        for (pid_t pid : all_pids()) {
            if (auto stat = read_stat(pid); stat && stat->parent == self && stat->state == 'Z') {
                // waitpid() returns 0 while other threads are still ending. It stands left of the
                // || so that it runs for each zombie, even when one is already being waited for.
                waiting = ::waitpid(pid, nullptr, WNOHANG) == 0 || waiting;
            }
        }
        if (!waiting || Clock::now() >= deadline) {
            return;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

bool process_alive(pid_t pid) {
    const auto stat = read_stat(pid);
    return stat && stat->state != 'Z' && stat->state != 'X';
}

// Tries to take the lock without blocking, which fails while another open of the file holds it,
// shared or exclusive. A lock gained by the attempt is dropped again by closing the descriptor. A
// file that cannot be opened counts as not locked.
bool locked_elsewhere(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return busy;
}

std::optional<std::filesystem::path> process_executable(pid_t pid) {
    std::error_code error;
    auto target = std::filesystem::read_symlink(fmt::format("/proc/{}/exe", pid), error);
    // Reading the link fails once the process has gone, or when the test may not inspect it.
    return error ? std::nullopt : std::optional(target);
}

void end_processes(const std::vector<pid_t>& pids, std::chrono::milliseconds grace) {
    const pid_t self = ::getpid();
    const std::set<pid_t> listed(pids.begin(), pids.end());
    // Gone, or a zombie someone else reaps. A zombie whose parent is listed becomes the test
    // process's own once that parent dies, so it is waited for and reaped here.
    auto settled = [&](pid_t pid) {
        // Reaping comes first, so that an ended child of the test has left /proc before its state
        // is read.
        reap_if_child(pid);
        const auto stat = read_stat(pid);
        if (!stat) {
            return true;
        }
        if (stat->state != 'Z' && stat->state != 'X') {
            return false;
        }
        // With 11 and its zombie child 12 both listed, 12 is not settled yet: it may pass to the
        // test when 11 dies, which relies on become_subreaper().
        return stat->parent != self && !listed.contains(stat->parent);
    };
    auto wait_until_settled = [&](std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        while (true) {
            bool all_settled = true;
            for (pid_t pid : pids) {
                // settled() is called before the &&, so each pass tries to reap every pid, not
                // just those up to the first unsettled one.
                all_settled = settled(pid) && all_settled;
            }
            if (all_settled || Clock::now() >= deadline) {
                return all_settled;
            }
            std::this_thread::sleep_for(kPollInterval);
        }
    };
    // All are signalled before any waiting, so they share one grace period.
    for (pid_t pid : pids) {
        ::kill(pid, SIGTERM);
    }
    if (wait_until_settled(grace)) {
        return;
    }
    for (pid_t pid : pids) {
        // Looked up again, so that SIGKILL goes only to what still runs.
        if (process_alive(pid)) {
            ::kill(pid, SIGKILL);
        }
    }
    wait_until_settled(grace);
}

} // namespace tarn::testing
