#include "platform/process/run_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <future>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/fs/unique_fd.hpp"
#include "platform/process/interactive_child.hpp"
#include "platform/process/passed_file.hpp"
#include "platform/process/program_path.hpp"
#include "platform/try.hpp"

extern char** environ;

namespace tarn::platform::process {

namespace {

using fs::UniqueFd;

std::string os_error_text(int error) {
    return std::system_category().message(error);
}

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

// Close-on-exec, so children started by other threads meanwhile do not inherit the ends.
Result<Pipe> make_pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return fail(os_error_text(errno));
    }
    return Pipe{UniqueFd(ends[0]), UniqueFd(ends[1])};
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

// Each child leads a process group of its own, so a run stopped at its limit can be ended with
// everything it started.
class SpawnAttributes {
public:
    SpawnAttributes() {
        posix_spawnattr_init(&attributes_);
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes_, 0);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    posix_spawnattr_t* get() { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

// Reads both pipes until each reaches its end, so a child filling one never stalls on the other.
// Each stream goes to its taker; once that answers false, its pipe is closed unread.
template <class TakeOutput, class TakeError>
void drain(UniqueFd& output, UniqueFd& error, const TakeOutput& take_output,
           const TakeError& take_error) {
    std::array<char, 65536> buffer;
    while (output.get() >= 0 || error.get() >= 0) {
        std::array<pollfd, 2> watched{{{output.get(), POLLIN, 0}, {error.get(), POLLIN, 0}}};
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        const std::array<UniqueFd*, 2> streams{&output, &error};
        for (std::size_t i = 0; i < streams.size(); ++i) {
            if (watched[i].fd < 0 || watched[i].revents == 0) {
                continue;
            }
            const ssize_t got = ::read(watched[i].fd, buffer.data(), buffer.size());
            if (got > 0) {
                const std::string_view piece(buffer.data(), static_cast<std::size_t>(got));
                if (!(i == 1 ? take_error(piece) : take_output(piece))) {
                    streams[i]->close();
                }
            } else if (got == 0 || errno != EINTR) {
                streams[i]->close();
            }
        }
    }
}

// Writes all of `bytes` to the child's standard input and closes it. SIGPIPE is blocked on this
// thread, so a child that closed its end gives EPIPE here instead of ending the process.
void feed(UniqueFd input, std::string bytes) {
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t put = ::write(input.get(), bytes.data() + written, bytes.size() - written);
        if (put > 0) {
            written += static_cast<std::size_t>(put);
        } else if (put < 0 && errno != EINTR) {
            break;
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

// The environment of this process without the withheld variables, the command's set on top.
std::vector<std::string> child_environment(const HostCommand& command) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        bool replaced = std::ranges::find(command.withheld_environment, name) !=
                        command.withheld_environment.end();
        for (const auto& [key, value] : command.environment) {
            replaced = replaced || key == name;
        }
        if (!replaced) {
            entries.emplace_back(text);
        }
    }
    for (const auto& [key, value] : command.environment) {
        entries.push_back(key + "=" + value);
    }
    if (!command.confined) {
        for (auto& entry : entries) {
            if (entry.starts_with("PATH=")) {
                entry = "PATH=" + path_for_unconfined(std::string_view(entry).substr(5));
            }
        }
    }
    return entries;
}

std::vector<char*> pointers_to(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    pointers.reserve(words.size() + 1);
    for (auto& word : words) {
        pointers.push_back(word.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// A started child with the reading ends of its captured streams.
struct Started {
    pid_t child = 0;
    Streams streams = Streams::Inherit;
    UniqueFd output;
    UniqueFd error;
    UniqueFd input;
    std::optional<std::string> standard_input;
};

// Interactive: standard input, output and error are pipes left to the caller.
Result<Started> start(const HostCommand& command, bool interactive = false) {
    const auto program = program_to_start(command.program);
    if (!program) {
        return fail(os_error_text(ENOENT));
    }
    std::vector<std::string> words;
    words.reserve(command.arguments.size() + 1);
    words.push_back(command.program);
    words.insert(words.end(), command.arguments.begin(), command.arguments.end());
    auto argv = pointers_to(words);
    auto environment = child_environment(command);
    auto envp = pointers_to(environment);

    SpawnActions actions;
    Pipe output;
    Pipe error;
    Pipe input;
    if (interactive) {
        TARN_TRY(input_pipe, make_pipe());
        TARN_TRY(output_pipe, make_pipe());
        TARN_TRY(error_pipe, make_pipe());
        input = std::move(input_pipe);
        output = std::move(output_pipe);
        error = std::move(error_pipe);
        posix_spawn_file_actions_adddup2(actions.get(), input.read.get(), STDIN_FILENO);
        posix_spawn_file_actions_adddup2(actions.get(), output.write.get(), STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(actions.get(), error.write.get(), STDERR_FILENO);
    } else if (command.streams == Streams::Capture) {
        TARN_TRY(output_pipe, make_pipe());
        TARN_TRY(error_pipe, make_pipe());
        output = std::move(output_pipe);
        error = std::move(error_pipe);
        if (command.standard_input) {
            TARN_TRY(input_pipe, make_pipe());
            input = std::move(input_pipe);
            posix_spawn_file_actions_adddup2(actions.get(), input.read.get(), STDIN_FILENO);
        } else {
            posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        }
        posix_spawn_file_actions_adddup2(actions.get(), output.write.get(), STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(actions.get(), error.write.get(), STDERR_FILENO);
    }
    if (command.working_directory_fd) {
        posix_spawn_file_actions_addfchdir_np(actions.get(), *command.working_directory_fd);
    } else if (command.working_directory) {
        posix_spawn_file_actions_addchdir_np(actions.get(), command.working_directory->c_str());
    }
    // Last, so that no earlier action reads a descriptor they replace.
    TARN_TRY(passed, make_passed_files(command.passed_files, command.passed_descriptors));
    for (std::size_t at = 0; at < passed.size(); ++at) {
        posix_spawn_file_actions_adddup2(actions.get(), passed[at].get(),
                                         kFirstPassedDescriptor + static_cast<int>(at));
    }
    // Nothing else of this program reaches the child: its sockets among them, which Asio opens
    // without close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(actions.get(), kFirstPassedDescriptor +
                                                                static_cast<int>(passed.size()));

    SpawnAttributes attributes;
    Started started;
    started.streams = command.streams;
    int spawned = 0;
    const auto spawn = [&] {
        spawned = posix_spawn(&started.child, program->c_str(), actions.get(), attributes.get(),
                              argv.data(), envp.data());
    };
    if (command.confinement != nullptr) {
        TARN_CHECK(sandbox::run_confined(*command.confinement, spawn));
    } else {
        spawn();
    }
    if (spawned != 0) {
        return fail(os_error_text(spawned));
    }
    started.output = std::move(output.read);
    started.error = std::move(error.read);
    started.input = std::move(input.write);
    if (command.streams == Streams::Capture) {
        started.standard_input = command.standard_input;
    }
    return started;
}

// Drains and reaps the child; with a reader, standard output goes to it, and the child is killed
// with its process group once the reader has read enough.
ProgramExit finish(Started& started, const OutputReader* reader) {
    std::string output_text;
    std::string error_text;
    bool stopped = false;
    const auto take_output = [&](std::string_view piece) {
        if (reader == nullptr) {
            output_text.append(piece);
            return true;
        }
        if ((*reader)(piece)) {
            return true;
        }
        stopped = true;
        ::kill(-started.child, SIGKILL);
        return false;
    };
    // Past its bound, standard error is read and dropped: the program goes on.
    const auto take_error = [&](std::string_view piece) {
        const std::size_t room =
            reader == nullptr ? piece.size() : kMaxReaderErrorBytes - error_text.size();
        error_text.append(piece.substr(0, std::min(room, piece.size())));
        return true;
    };
    if (started.streams == Streams::Capture) {
        std::thread feeder;
        if (started.standard_input) {
            feeder =
                std::thread(feed, std::move(started.input), std::move(*started.standard_input));
        }
        drain(started.output, started.error, take_output, take_error);
        if (feeder.joinable()) {
            feeder.join();
        }
    }
    ProgramExit exit = wait_for(started.child);
    exit.standard_output = std::move(output_text);
    exit.standard_error = std::move(error_text);
    exit.stopped_early = stopped;
    return exit;
}

// Runs the child to its end on a thread of its own and waits for it at most `limit`. The waiter
// owns the child: after the limit it still drains and reaps it.
Result<std::optional<ProgramExit>> finish_within(Started started, std::chrono::milliseconds limit,
                                                 PastLimit past_limit, OutputReader reader,
                                                 const std::function<void()>& abandon) {
    auto shared = std::make_shared<Started>(std::move(started));
    auto promise = std::make_shared<std::promise<ProgramExit>>();
    auto finished = promise->get_future();
    std::thread([shared, promise, reader = std::move(reader)] {
        promise->set_value(finish(*shared, reader ? &reader : nullptr));
    }).detach();
    if (finished.wait_for(limit) != std::future_status::ready) {
        abandon();
        if (past_limit == PastLimit::Kill) {
            ::kill(-shared->child, SIGKILL);
        }
        return std::optional<ProgramExit>();
    }
    return std::optional<ProgramExit>(finished.get());
}

} // namespace

Result<InteractiveChild> spawn_interactive(const HostCommand& command) {
    TARN_TRY(started, start(command, true));
    return InteractiveChild{started.child, started.input.release(), started.output.release(),
                            started.error.release()};
}

bool end_process_group(pid_t child) {
    // A child that left its group is still ended itself.
    const bool group = ::kill(-child, SIGKILL) == 0;
    const bool leader = ::kill(child, SIGKILL) == 0;
    return group || leader;
}

bool reap(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

ssize_t write_to_pipe(int fd, std::string_view bytes) {
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    const int write_error = errno;
    if (put < 0 && write_error == EPIPE && !sigismember(&before, SIGPIPE)) {
        // The signal this write raised is pending on this thread: take it before unblocking.
        const timespec no_wait{0, 0};
        while (::sigtimedwait(&pipe_signal, nullptr, &no_wait) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = write_error;
    return put;
}

Result<ProgramExit> run_program(const HostCommand& command) {
    TARN_TRY(started, start(command));
    return finish(started, nullptr);
}

Result<std::optional<ProgramExit>> run_program_within(const HostCommand& command,
                                                      std::chrono::milliseconds limit,
                                                      PastLimit past_limit) {
    TARN_TRY(started, start(command));
    return finish_within(std::move(started), limit, past_limit, nullptr, [] {});
}

Result<std::optional<ProgramExit>> run_program_within(const HostCommand& command,
                                                      std::chrono::milliseconds limit,
                                                      PastLimit past_limit, OutputReader reader) {
    HostCommand captured = command;
    captured.streams = Streams::Capture;
    TARN_TRY(started, start(captured));
    // The reader belongs to the caller: once it is no longer waited for, output is dropped.
    struct Gate {
        std::mutex mutex;
        bool open = true;
        OutputReader reader;
    };
    auto gate = std::make_shared<Gate>();
    gate->reader = std::move(reader);
    OutputReader gated = [gate](std::string_view piece) {
        const std::lock_guard lock(gate->mutex);
        return !gate->open || gate->reader(piece);
    };
    return finish_within(std::move(started), limit, past_limit, std::move(gated), [&gate] {
        const std::lock_guard lock(gate->mutex);
        gate->open = false;
    });
}

} // namespace tarn::platform::process
