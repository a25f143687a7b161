#include "platform/process/run_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "platform/try.hpp"

extern char** environ;

namespace tarn::platform::process {

namespace {

std::string os_error_text(int error) {
    return std::system_category().message(error);
}

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        reset(other.release());
        return *this;
    }
    ~Fd() { reset(); }

    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read;
    Fd write;
};

// Close-on-exec, so children started by other threads meanwhile do not inherit the ends.
Result<Pipe> make_pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return fail(os_error_text(errno));
    }
    return Pipe{Fd(ends[0]), Fd(ends[1])};
}

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;

    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
public:
    SpawnAttributes() { posix_spawnattr_init(&attributes_); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    posix_spawnattr_t* get() { return &attributes_; }

    // The child leads a process group of its own, so it can be killed with what it started.
    void own_process_group() {
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes_, 0);
    }

private:
    posix_spawnattr_t attributes_;
};

// This process's environment with `changes` set on top.
std::vector<std::string>
child_environment(const std::vector<std::pair<std::string, std::string>>& changes) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const auto& change : changes) {
            replaced = replaced || change.first == name;
        }
        if (!replaced) {
            entries.emplace_back(text);
        }
    }
    for (const auto& [name, value] : changes) {
        entries.push_back(name + "=" + value);
    }
    return entries;
}

using Clock = std::chrono::steady_clock;

// Milliseconds left before `deadline` as poll wants them; -1 without a deadline.
int poll_timeout(const std::optional<Clock::time_point>& deadline) {
    if (!deadline) {
        return -1;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
}

// Reads both pipes until each reaches its end, so a child filling one never stalls on the other.
// False when the deadline passed first.
bool drain(Fd& output, Fd& error, std::string& output_text, std::string& error_text,
           const std::optional<Clock::time_point>& deadline) {
    std::array<char, 65536> buffer;
    while (output.get() >= 0 || error.get() >= 0) {
        if (deadline && Clock::now() >= *deadline) {
            return false;
        }
        std::array<pollfd, 2> watched{{{output.get(), POLLIN, 0}, {error.get(), POLLIN, 0}}};
        if (::poll(watched.data(), watched.size(), poll_timeout(deadline)) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return true;
        }
        const std::array<std::pair<Fd*, std::string*>, 2> targets{
            {{&output, &output_text}, {&error, &error_text}}};
        for (std::size_t i = 0; i < targets.size(); ++i) {
            if (watched[i].fd < 0 || watched[i].revents == 0) {
                continue;
            }
            const ssize_t got = ::read(watched[i].fd, buffer.data(), buffer.size());
            if (got > 0) {
                targets[i].second->append(buffer.data(), static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                targets[i].first->reset();
            }
        }
    }
    return true;
}

ProgramExit wait_for(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ProgramExit exit;
    if (WIFEXITED(status)) {
        exit.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        exit.signal = WTERMSIG(status);
    }
    return exit;
}

}  // namespace

Result<ProgramExit> run_program(const ProgramRun& run) {
    std::vector<std::string> words;
    words.reserve(run.arguments.size() + 1);
    words.push_back(run.program);
    words.insert(words.end(), run.arguments.begin(), run.arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    std::vector<std::string> environment = child_environment(run.environment);
    std::vector<char*> envp;
    for (auto& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    SpawnActions actions;
    SpawnAttributes attributes;
    if (run.working_directory) {
        posix_spawn_file_actions_addchdir_np(actions.get(), run.working_directory->c_str());
    }
    const bool limited = run.time_limit && run.streams == Streams::Capture;
    if (limited) {
        attributes.own_process_group();
    }
    Pipe output;
    Pipe error;
    if (run.streams == Streams::Capture) {
        TARN_TRY(output_pipe, make_pipe());
        TARN_TRY(error_pipe, make_pipe());
        output = std::move(output_pipe);
        error = std::move(error_pipe);
        posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(actions.get(), output.write.get(), STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(actions.get(), error.write.get(), STDERR_FILENO);
    }

    pid_t child = 0;
    const int spawned = posix_spawnp(&child, run.program.c_str(), actions.get(), attributes.get(),
                                     argv.data(), envp.data());
    if (spawned != 0) {
        return fail(os_error_text(spawned));
    }

    std::string output_text;
    std::string error_text;
    if (run.streams == Streams::Capture) {
        output.write.reset();
        error.write.reset();
        std::optional<Clock::time_point> deadline;
        if (limited) {
            deadline = Clock::now() + *run.time_limit;
        }
        if (!drain(output.read, error.read, output_text, error_text, deadline)) {
            ::kill(-child, SIGKILL);
            wait_for(child);
            return fail(fmt::format("timed out after {} ms", run.time_limit->count()));
        }
    }
    ProgramExit exit = wait_for(child);
    exit.standard_output = std::move(output_text);
    exit.standard_error = std::move(error_text);
    return exit;
}

}  // namespace tarn::platform::process
