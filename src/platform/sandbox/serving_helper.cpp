#include "platform/sandbox/serving_helper.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/sandbox/landlock_helper.hpp"
#include "platform/sandbox/worker_protocol.hpp"

namespace tarn::platform::sandbox {

namespace {

bool read_exactly(int fd, char* into, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t part = ::read(fd, into + got, size - got);
        if (part < 0 && errno == EINTR) {
            continue;
        }
        if (part <= 0) {
            return false;
        }
        got += static_cast<std::size_t>(part);
    }
    return true;
}

bool write_all(int fd, const std::string& bytes) {
    std::size_t put = 0;
    while (put < bytes.size()) {
        const ssize_t part = ::write(fd, bytes.data() + put, bytes.size() - put);
        if (part < 0 && errno == EINTR) {
            continue;
        }
        if (part <= 0) {
            return false;
        }
        put += static_cast<std::size_t>(part);
    }
    return true;
}

bool tell(char kind, std::string_view payload) {
    return write_all(STDOUT_FILENO, worker::message(kind, payload));
}

struct Message {
    char kind = 0;
    std::string payload;
};

std::optional<Message> next_message() {
    Message message;
    std::uint32_t length = 0;
    if (!read_exactly(STDIN_FILENO, &message.kind, 1) ||
        !read_exactly(STDIN_FILENO, reinterpret_cast<char*>(&length), sizeof length)) {
        return std::nullopt;
    }
    message.payload.resize(length);
    if (!read_exactly(STDIN_FILENO, message.payload.data(), length)) {
        return std::nullopt;
    }
    return message;
}

std::vector<std::string> words_of(const std::string& payload) {
    std::vector<std::string> words;
    for (std::size_t start = 0; start < payload.size();) {
        const std::size_t end = payload.find('\0', start);
        if (end == std::string::npos) {
            break;
        }
        words.push_back(payload.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// In the child: enters the folder, checks it is the one the application opened, runs the program.
[[noreturn]] void run_child(const char* program, const std::vector<std::string>& words, int output,
                            int error) {
    ::setpgid(0, 0);
    ::signal(SIGPIPE, SIG_DFL);
    ::dup2(output, STDOUT_FILENO);
    ::dup2(error, STDERR_FILENO);
    ::close(error);
    // As for a single start: standard input reads nothing (rg would search it otherwise).
    const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::dup2(nothing, STDIN_FILENO);
    struct stat folder {};
    if (::chdir(words[1].c_str()) != 0 || ::stat(".", &folder) != 0 ||
        std::to_string(folder.st_dev) + ":" + std::to_string(folder.st_ino) != words[0]) {
        std::fprintf(stderr, "%s: the working folder was replaced while the program started\n",
                     kLandlockHelperName.data());
        ::_exit(126);
    }
    std::vector<char*> argv{const_cast<char*>(program)};
    for (std::size_t at = 2; at < words.size(); ++at) {
        argv.push_back(const_cast<char*>(words[at].c_str()));
    }
    argv.push_back(nullptr);
    ::execv(program, argv.data());
    const int failure = errno;
    std::fprintf(stderr, "%s: %s: %s\n", kLandlockHelperName.data(), program,
                 std::strerror(failure));
    ::_exit(failure == ENOENT ? 127 : 126);
}

void end_group(pid_t child) {
    ::kill(-child, SIGKILL);
    ::kill(child, SIGKILL);
}

// One run to its end, its standard output going to `output`; false once standard input or output
// is gone.
bool serve_one(const char* program, const std::vector<std::string>& words, int output) {
    std::array<int, 2> error{};
    if (words.size() < 2) {
        return tell(worker::kError, "malformed run\n") && tell(worker::kEnded, "exit 126");
    }
    if (::pipe2(error.data(), O_CLOEXEC) != 0) {
        return tell(worker::kEnded, "exit 126");
    }
    const pid_t child = ::fork();
    if (child == 0) {
        run_child(program, words, output, error[1]);
    }
    ::close(error[1]);
    bool talking = child > 0;
    // The run lasts until the program has exited and its standard error is closed by all that had
    // it: what they wrote on standard output is in its pipe by then. Without a descriptor of the
    // program (none is watched), the end of its standard error alone ends the run.
    const int exited = child > 0 ? static_cast<int>(::syscall(SYS_pidfd_open, child, 0)) : -1;
    std::array<pollfd, 3> watched{
        {{error[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}, {exited, POLLIN, 0}}};
    std::array<char, 65536> buffer;
    while (child > 0 && (watched[0].fd >= 0 || watched[2].fd >= 0)) {
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (watched[0].fd >= 0 && watched[0].revents != 0) {
            const ssize_t got = ::read(watched[0].fd, buffer.data(), buffer.size());
            if (got > 0) {
                talking =
                    talking && tell(worker::kError,
                                    std::string_view(buffer.data(), static_cast<std::size_t>(got)));
                if (!talking) {
                    end_group(child);
                }
            } else if (got == 0 || errno != EINTR) {
                ::close(watched[0].fd);
                watched[0].fd = -1;
            }
        }
        if (watched[1].fd >= 0 && watched[1].revents != 0) {
            // Only an end is said during a run; anything else, or the end of input, ends it too.
            const auto said = next_message();
            talking = talking && said.has_value();
            end_group(child);
            watched[1].fd = -1;
        }
        if (watched[2].fd >= 0 && watched[2].revents != 0) {
            watched[2].fd = -1;
        }
    }
    for (const int watch : {watched[0].fd, exited}) {
        if (watch >= 0) {
            ::close(watch);
        }
    }
    int status = 0;
    while (child > 0 && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Whatever the program left in its group goes with it.
    if (child > 0) {
        ::kill(-child, SIGKILL);
    }
    const std::string ended = child < 0             ? "exit 126"
                              : WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                                    : "exit " + std::to_string(WEXITSTATUS(status));
    return talking && tell(worker::kEnded, ended);
}

} // namespace

int serve_runs(const char* program, int output) {
    ::signal(SIGPIPE, SIG_IGN);
    // Only the programs run get it.
    ::fcntl(output, F_SETFD, FD_CLOEXEC);
    if (!tell(worker::kReady, "")) {
        return 0;
    }
    while (const auto message = next_message()) {
        if (message->kind == worker::kRun &&
            !serve_one(program, words_of(message->payload), output)) {
            return 0;
        }
    }
    return 0;
}

} // namespace tarn::platform::sandbox
