#include "platform/pty/pty.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

#include "platform/pty/session_members.hpp"

extern char** environ;

namespace tarn::platform::pty {

namespace {

std::string system_message(int error) {
    return std::strerror(error);
}

// Owns the posix_spawn attribute objects for the length of one spawn.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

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
        if (values.emplace(name, std::string(text.substr(equals + 1))).second) {
            order.push_back(name);
        }
    }
    for (const auto& [name, value] : request.environment) {
        if (values.insert_or_assign(name, value).second) {
            order.push_back(name);
        }
    }
    std::vector<std::string> entries;
    entries.reserve(order.size());
    for (const auto& name : order) {
        entries.push_back(name + "=" + values[name]);
    }
    return entries;
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (auto& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

Result<PtyPair> open_pty(WindowSize size) {
    fs::UniqueFd master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master.valid() || grantpt(master.get()) != 0 || unlockpt(master.get()) != 0) {
        return fail(system_message(errno));
    }
    char name[128];
    if (const int error = ptsname_r(master.get(), name, sizeof name); error != 0) {
        return fail(system_message(error));
    }
    winsize window{};
    window.ws_row = size.rows;
    window.ws_col = size.columns;
    if (ioctl(master.get(), TIOCSWINSZ, &window) != 0) {
        return fail(system_message(errno));
    }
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

Result<std::unique_ptr<PtyChild>> spawn_on_slave(const SpawnRequest& request, const PtyPair& pair) {
    SpawnSetup setup;
    // Opening the slave after setsid makes it the new session's controlling terminal.
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, pair.slave_path.c_str(), O_RDWR,
                                     0);
    posix_spawn_file_actions_adddup2(&setup.actions, STDIN_FILENO, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, STDIN_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
    if (request.working_directory) {
        posix_spawn_file_actions_addchdir_np(&setup.actions, request.working_directory->c_str());
    }
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&setup.attributes, &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&setup.attributes, &signals);
    posix_spawnattr_setflags(&setup.attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> arguments{request.program};
    arguments.insert(arguments.end(), request.arguments.begin(), request.arguments.end());
    auto argv = pointers_to(arguments);
    auto environment = merged_environment(request);
    auto envp = pointers_to(environment);

    pid_t pid = -1;
    if (const int error = posix_spawnp(&pid, request.program.c_str(), &setup.actions,
                                       &setup.attributes, argv.data(), envp.data());
        error != 0) {
        return fail(system_message(error));
    }
    fs::UniqueFd exit_fd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    if (!exit_fd.valid()) {
        const int error = errno;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return fail(system_message(error));
    }
    return std::make_unique<PtyChild>(pid, std::move(exit_fd));
}

PtyChild::~PtyChild() {
    reap();
}

void PtyChild::kill_session() {
    std::lock_guard lock(mutex_);
    if (reaped_) {
        return;
    }
    // The session id is the child's pid, which stays ours until the child is reaped. Killed
    // processes need a moment to die; one forked meanwhile is caught by the next round.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < give_up) {
        const auto groups = live_process_groups_of_session(pid_);
        if (groups.empty()) {
            return;
        }
        for (const pid_t group : groups) {
            ::kill(-group, SIGKILL);
        }
        // The child is the last to go in the usual case; its end is worth one more look.
        pollfd ended{exit_fd_.get(), POLLIN, 0};
        if (::poll(&ended, 1, 100) <= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

void PtyChild::reap() {
    kill_session();
    std::lock_guard lock(mutex_);
    if (reaped_) {
        return;
    }
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
}

} // namespace tarn::platform::pty
