#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace tarn::testing {

using Environment = std::map<std::string, std::string>;

// The environment of the test process.
Environment current_environment();

struct SpawnOptions {
    std::vector<std::string> argv; // argv[0] is looked up in PATH when it has no slash
    Environment environment;
    // Standard output and error are appended to this file; without it they are discarded.
    std::optional<std::filesystem::path> log_file;
    // This descriptor of the program (STDOUT_FILENO for its standard output) is a pipe read with
    // read_line().
    std::optional<int> captured_output = std::nullopt;
    // Standard error goes to this file instead (created or emptied first).
    std::optional<std::filesystem::path> error_file = std::nullopt;
    // Written to its standard input, which then ends (it must fit in a pipe's buffer); without
    // it the input is /dev/null.
    std::optional<std::string> standard_input = std::nullopt;
};

// A process started by the test. It receives SIGKILL if the test process dies first, and is
// stopped, with everything it started, when the object goes.
class ChildProcess {
public:
    static Result<ChildProcess> spawn(const SpawnOptions& options);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return pid_; }

    // One line of its captured output, without the line end.
    Result<std::string> read_line(std::chrono::milliseconds timeout);

    // Its exit status (128 + signal number when a signal ended it), or nullopt if it is still
    // running when the timeout passes.
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);

    // Ends it and its descendants: SIGTERM first, SIGKILL to whatever outlives `grace`.
    void stop(std::chrono::milliseconds grace = std::chrono::seconds(3));

private:
    explicit ChildProcess(pid_t pid, int stdout_fd) : pid_(pid), stdout_fd_(stdout_fd) {}
    void release();

    pid_t pid_ = -1;
    int stdout_fd_ = -1;
    std::string pending_output_;
    std::optional<int> exit_status_;
};

// Makes orphaned descendants of the test process its children rather than init's, so that they
// stay visible to descendants_of(getpid()) and can be reaped.
void become_subreaper();

// Children, grandchildren and so on of `root`, not `root` itself; zombies are left out.
std::vector<pid_t> descendants_of(pid_t root);

// True while the process exists and is not a zombie.
bool process_alive(pid_t pid);

// Whether another process holds a lock (flock) on the file. A process seen from outside its pid
// namespace has no pid to ask about: a lock it holds tells whether it still runs.
bool locked_elsewhere(const std::filesystem::path& file);

// The program file the process runs, if it can be read.
std::optional<std::filesystem::path> process_executable(pid_t pid);

// Reaps exited children of the test process, such as helpers of a program that ended before
// them and were handed to the test as their subreaper; waits up to `limit` for those still
// winding down.
void reap_zombie_children(std::chrono::milliseconds limit = std::chrono::seconds(5));

// Sends SIGTERM to each, SIGKILL to those still alive after `grace`, and reaps those that end
// up as children of the test process. Returns once all are gone or a further `grace` has passed.
void end_processes(const std::vector<pid_t>& pids, std::chrono::milliseconds grace);

} // namespace tarn::testing
