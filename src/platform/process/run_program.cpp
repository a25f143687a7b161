#include "platform/process/run_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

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

// Reads both pipes until each reaches its end, so a child filling one never stalls on the other.
void drain(Fd& output, Fd& error, std::string& output_text, std::string& error_text) {
    std::array<char, 65536> buffer;
    while (output.get() >= 0 || error.get() >= 0) {
        std::array<pollfd, 2> watched{{{output.get(), POLLIN, 0}, {error.get(), POLLIN, 0}}};
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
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

    SpawnActions actions;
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
    const int spawned =
        posix_spawnp(&child, run.program.c_str(), actions.get(), nullptr, argv.data(), environ);
    if (spawned != 0) {
        return fail(os_error_text(spawned));
    }

    std::string output_text;
    std::string error_text;
    if (run.streams == Streams::Capture) {
        output.write.reset();
        error.write.reset();
        drain(output.read, error.read, output_text, error_text);
    }
    ProgramExit exit = wait_for(child);
    exit.standard_output = std::move(output_text);
    exit.standard_error = std::move(error_text);
    return exit;
}

}  // namespace tarn::platform::process
