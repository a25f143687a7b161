/*
 * Opens pseudo-terminals and runs programs on them through two forks: this process forks a keeper,
 * and the keeper forks the program. Two pipes lead back. One carries the program's pid or a start
 * error to spawn_on_slave, and the other reaches its end once the keeper has reaped the program.
 * PtyChild holds the keeper's pid and pidfd, and it ends a session by killing everything below the
 * keeper, whose own exit then shows that nothing is left. A registry of the PtyChild objects,
 * guarded by its own mutex, lets end_every_child_session reach them from outside their owners.
 */
#include "platform/pty/pty.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <thread>

#include "platform/process/passed_file.hpp"
#include "platform/process/program_path.hpp"
#include "platform/pty/session_members.hpp"
#include "platform/try.hpp"

extern char** environ;

namespace tarn::platform::pty {

namespace {

std::string system_message(int error) {
    return std::strerror(error);
}

// Builds the program's "NAME=value" list in first-seen order. Withholding applies to inherited
// variables only, so a name the request sets itself still gets through. With A=1 and B=2
// inherited, B withheld, and A=3 and C=4 requested, the result is A=3, C=4.
std::vector<std::string> merged_environment(const SpawnRequest& request) {
    std::map<std::string, std::string> values;
    std::vector<std::string> order;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        const auto equals = text.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        std::string name(text.substr(0, equals));
        if (std::ranges::find(request.withheld_environment, name) !=
            request.withheld_environment.end()) {
            continue;
        }
        // For a name that occurs twice in the inherited environment the first value stays; emplace
        // leaves it alone and the order gains no second entry.
        if (values.emplace(name, std::string(text.substr(equals + 1))).second) {
            order.push_back(name);
        }
    }
    for (const auto& [name, value] : request.environment) {
        if (values.insert_or_assign(name, value).second) {
            order.push_back(name);
        }
    }
    if (auto path = values.find("PATH"); path != values.end() && !request.confined) {
        path->second = process::path_for_unconfined(path->second);
    }
    std::vector<std::string> entries;
    entries.reserve(order.size());
    for (const auto& name : order) {
        entries.push_back(name + "=" + values[name]);
    }
    return entries;
}

// The pointers lead into the strings' own storage, so `texts` must outlive them and stay unchanged
// until exec. The closing null is what exec needs to find the end of the list.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (auto& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// What the keeper and the program tell the starting process: the program's pid, or why it
// could not start.
struct StartReport {
    int error = 0;
    pid_t program = 0;
};

// Reads errno first, so a caller must come here straight from the failed call, with no other call
// between that could overwrite it.
[[noreturn]] void report_and_exit(int report) {
    const StartReport failed{errno, 0};
    (void)!::write(report, &failed, sizeof failed);
    ::_exit(127);
}

// Puts the passed files on their descriptors, which are then not closed on exec.
bool passes_files(const std::vector<int>& passed) {
    for (std::size_t at = 0; at < passed.size(); ++at) {
        if (::dup2(passed[at], process::kFirstPassedDescriptor + static_cast<int>(at)) < 0) {
            return false;
        }
    }
    return true;
}

// The forked program, before exec: only async-signal-safe calls.
[[noreturn]] void start_program(const SpawnRequest& request, const PtyPair& pair, char** argv,
                                char** envp, int report, const std::vector<int>& passed) {
    // Opening the slave after setsid makes it the new session's controlling terminal.
    const int terminal = ::setsid() >= 0 ? ::open(pair.slave_path.c_str(), O_RDWR) : -1;
    // Order matters here. close_range only marks descriptors close-on-exec, so the report pipe
    // still works if a later step fails, and a successful exec closes it. The passed files come
    // after the marking because dup2 clears the mark on its copy; done earlier, they would be
    // marked again and lost at exec. Any failing step falls through to the report with its errno.
    if (terminal >= 0 && ::dup2(terminal, STDIN_FILENO) >= 0 &&
        ::dup2(terminal, STDOUT_FILENO) >= 0 && ::dup2(terminal, STDERR_FILENO) >= 0 &&
        ::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) == 0 && passes_files(passed) &&
        (!request.working_directory || ::chdir(request.working_directory->c_str()) == 0)) {
        ::execvpe(request.program.c_str(), argv, envp);
    }
    report_and_exit(report);
}

// The forked keeper: only async-signal-safe calls. It starts the program below it, then reaps
// whatever ends below it until nothing is left; `ended` closes once the program has.
[[noreturn]] void run_keeper(const SpawnRequest& request, const PtyPair& pair, char** argv,
                             char** envp, int report, int ended, const std::vector<int>& passed) {
    // Ignored signals and the signal mask survive exec, so the program would inherit both from
    // this process. Dispositions are reset before the mask is emptied, so that no handler copied
    // from the parent runs in the keeper. sigaction refuses some numbers, SIGKILL among them, and
    // those refusals are passed over.
    sigset_t signals;
    sigemptyset(&signals);
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
        ::sigaction(signal, &action, nullptr);
    }
    ::sigprocmask(SIG_SETMASK, &signals, nullptr);
    // Set before the fork, so that even the program's earliest orphans are handed to the keeper.
    if (request.keeps_orphans && ::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        report_and_exit(report);
    }
    // _Fork: a forked copy of a threaded process runs no fork handlers.
    const pid_t program = ::_Fork();
    if (program < 0) {
        report_and_exit(report);
    }
    if (program == 0) {
        start_program(request, pair, argv, envp, report, passed);
    }
    for (const int file : passed) {
        ::close(file);
    }
    // Sent before the descriptors are closed below, since that closes the keeper's end of the
    // report pipe too.
    const StartReport started{0, program};
    (void)!::write(report, &started, sizeof started);
    // Only `ended` stays open: the program alone holds the terminal.
    if (ended > 0) {
        ::close_range(0, static_cast<unsigned>(ended) - 1, 0);
    }
    ::close_range(static_cast<unsigned>(ended) + 1, ~0U, 0);
    // Closing `ended` gives the reader of exit_fd its end of file, while the loop goes on for
    // whatever the program left behind. ECHILD means no child remains, and only then does the
    // keeper exit.
    for (;;) {
        const pid_t reaped = ::waitpid(-1, nullptr, 0);
        if (reaped == program) {
            ::close(ended);
        } else if (reaped < 0 && errno == ECHILD) {
            ::_exit(0);
        }
    }
}

// Never destroyed: a child may still end on another thread while the process exits.
std::mutex& live_children_mutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::set<PtyChild*>& live_children() {
    static auto* children = new std::set<PtyChild*>;
    return *children;
}

} // namespace

Result<PtyPair> open_pty(WindowSize size) {
    fs::UniqueFd master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master.valid() || grantpt(master.get()) != 0 || unlockpt(master.get()) != 0) {
        return fail(system_message(errno));
    }
    char name[128];
    // ptsname_r returns the error number itself, unlike the calls around it, which set errno.
    if (const int error = ptsname_r(master.get(), name, sizeof name); error != 0) {
        return fail(system_message(error));
    }
    winsize window{};
    window.ws_row = size.rows;
    window.ws_col = size.columns;
    if (ioctl(master.get(), TIOCSWINSZ, &window) != 0) {
        return fail(system_message(errno));
    }
    // O_NOCTTY keeps this process from taking the terminal as its own controlling one, which
    // leaves it free for the program's session.
    fs::UniqueFd slave(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave.valid()) {
        return fail(system_message(errno));
    }
    return PtyPair{std::move(master), std::move(slave), name};
}

Result<termios> read_attributes(int fd) {
    termios attributes{};
    if (tcgetattr(fd, &attributes) != 0) {
        return fail(system_message(errno));
    }
    return attributes;
}

Status apply_attributes(int fd, const termios& attributes) {
    if (tcsetattr(fd, TCSANOW, &attributes) != 0) {
        return fail(system_message(errno));
    }
    return {};
}

// Strings, pointer lists, pipes and passed files are all prepared before the fork, because the
// forked copy of a threaded process must not allocate memory: another thread may have held the
// allocator's lock at that moment.
Result<std::unique_ptr<PtyChild>> spawn_on_slave(const SpawnRequest& given, const PtyPair& pair) {
    const auto file = process::program_to_start(given.program);
    if (!file) {
        return fail(system_message(ENOENT));
    }
    SpawnRequest request = given;
    request.program = file->string();
    // The program sees the name it was asked for as argv[0], while exec gets the path that was
    // found.
    std::vector<std::string> arguments{given.program};
    arguments.insert(arguments.end(), request.arguments.begin(), request.arguments.end());
    auto argv = pointers_to(arguments);
    auto environment = merged_environment(request);
    auto envp = pointers_to(environment);
    int report[2];
    int ended[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return fail(system_message(errno));
    }
    fs::UniqueFd report_read(report[0]);
    fs::UniqueFd report_write(report[1]);
    if (::pipe2(ended, O_CLOEXEC) != 0) {
        return fail(system_message(errno));
    }
    fs::UniqueFd ended_read(ended[0]);
    fs::UniqueFd ended_write(ended[1]);
    TARN_TRY(passed_files,
             process::make_passed_files(request.passed_files, request.passed_descriptors));
    std::vector<int> passed;
    for (const auto& file : passed_files) {
        passed.push_back(file.get());
    }

    const pid_t keeper = ::fork();
    if (keeper < 0) {
        return fail(system_message(errno));
    }
    if (keeper == 0) {
        run_keeper(request, pair, argv.data(), envp.data(), report_write.get(), ended_write.get(),
                   passed);
    }
    // This process must drop its write ends, or the read loop below and later readers of exit_fd
    // would wait for an end of file that cannot come.
    report_write = {};
    ended_write = {};
    // The keeper has not been waited for yet, so its pid cannot have passed to another process.
    fs::UniqueFd keeper_fd(static_cast<int>(syscall(SYS_pidfd_open, keeper, 0)));
    int error = keeper_fd.valid() ? 0 : errno;
    pid_t program = 0;
    StartReport message;
    ssize_t got = 0;
    // Reads until each write end is closed, which for the program happens at exec or exit. Two
    // reports may come, in either order, so a pid and an error are kept apart: {0, 4321} from the
    // keeper and {2, 0} from a failed exec leave program 4321 with error 2, and the start counts
    // as failed.
    while ((got = ::read(report_read.get(), &message, sizeof message)) != 0) {
        if (got < 0 && errno != EINTR) {
            error = errno;
            break;
        }
        if (got == sizeof message) {
            program = message.error == 0 ? message.program : program;
            error = message.error != 0 ? message.error : error;
        }
    }
    // ECHILD stands in when the pipe ended without any usable report. The killed keeper is waited
    // for, so that it does not stay a zombie.
    if (error != 0 || program <= 0) {
        ::kill(keeper, SIGKILL);
        while (::waitpid(keeper, nullptr, 0) < 0 && errno == EINTR) {
        }
        return fail(system_message(error != 0 ? error : ECHILD));
    }
    return std::make_unique<PtyChild>(program, keeper, std::move(keeper_fd), std::move(ended_read));
}

PtyChild::PtyChild(pid_t pid, pid_t keeper, fs::UniqueFd keeper_fd, fs::UniqueFd exit_fd)
    : pid_(pid), keeper_(keeper), keeper_fd_(std::move(keeper_fd)), exit_fd_(std::move(exit_fd)) {
    std::lock_guard lock(live_children_mutex());
    live_children().insert(this);
}

PtyChild::~PtyChild() {
    {
        // Leaves the registry before anything is torn down, waiting if end_every_child_session is
        // under way. The registry lock is released before reap, which may take seconds.
        std::lock_guard lock(live_children_mutex());
        live_children().erase(this);
    }
    reap();
}

void PtyChild::kill_session() {
    std::lock_guard lock(mutex_);
    if (reaped_) {
        return;
    }
    // The keeper's pid stays ours until it is reaped, and it reaps what it is handed. Killed
    // processes need a moment to die; one forked meanwhile is caught by the next round.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < give_up) {
        const auto members = descendants_of(keeper_);
        for (const auto& member : members) {
            if (member.live) {
                ::kill(member.pid, SIGKILL);
            }
        }
        // Judged on the list read before this round's kills, so the loop ends only after a round
        // that found nothing live. Zombies do not count; the keeper collects them.
        if (std::none_of(members.begin(), members.end(),
                         [](const Descendant& member) { return member.live; })) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // With nothing left below it the keeper ends.
    pollfd ended{keeper_fd_.get(), POLLIN, 0};
    // A pidfd turns readable when its process ends, without reaping it; collecting the keeper is
    // left to reap.
    while (::poll(&ended, 1, 2000) < 0 && errno == EINTR) {
    }
}

void PtyChild::reap() {
    kill_session();
    // Taken only after kill_session has released it, as the mutex is not recursive. Another thread
    // may have reaped in between, hence the second look at reaped_.
    std::lock_guard lock(mutex_);
    if (reaped_) {
        return;
    }
    while (::waitpid(keeper_, nullptr, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
}

void end_every_child_session() {
    // Held for the whole round, so no child can be destroyed while it is being ended. The lock
    // order is the registry first, then the child's own mutex.
    std::lock_guard lock(live_children_mutex());
    for (PtyChild* child : live_children()) {
        child->kill_session();
    }
}

} // namespace tarn::platform::pty
