#pragma once

#include <sys/types.h>
#include <termios.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/fs/unique_fd.hpp"
#include "platform/result.hpp"

// Pseudo-terminals and the children that run on them.
namespace tarn::platform::pty {

struct WindowSize {
    unsigned short rows = 0;
    unsigned short columns = 0;
};

struct PtyPair {
    fs::UniqueFd master;
    fs::UniqueFd slave;
    // The slave's device path; a child opens it to take the terminal as its controlling one.
    std::string slave_path;
};

// A fresh master and slave pair of that size, both close-on-exec. Error: the system's message.
Result<PtyPair> open_pty(WindowSize size);

// The terminal attributes of a descriptor, and setting them at once (TCSANOW).
// Errors: the system's message.
Result<termios> read_attributes(int fd);
Status apply_attributes(int fd, const termios& attributes);

struct SpawnRequest {
    // Looked up on PATH when it has no slash, skipping the folders an agent may write.
    std::string program;
    std::vector<std::string> arguments;
    // Set on top of this process's environment.
    std::vector<std::pair<std::string, std::string>> environment;
    // This process's working directory when none.
    std::optional<std::filesystem::path> working_directory;
    // Orphans below the program stay below its keeper (a child subreaper), `setsid` children
    // and daemons that fork twice included, so that ending the child ends them.
    bool keeps_orphans = false;
    // Variables of this process's environment the program does not get.
    std::vector<std::string> withheld_environment = {};
    // As HostCommand::confined, passed_files and passed_descriptors.
    bool confined = false;
    std::vector<std::string> passed_files = {};
    std::vector<int> passed_descriptors = {};
};

// A program that leads its own session, with a pseudo-terminal's slave as controlling terminal,
// below a keeper of its own that reaps whatever ends below it.
class PtyChild {
public:
    PtyChild(pid_t pid, pid_t keeper, fs::UniqueFd keeper_fd, fs::UniqueFd exit_fd);
    ~PtyChild();
    PtyChild(const PtyChild&) = delete;
    PtyChild& operator=(const PtyChild&) = delete;

    // The program's: the session's id.
    pid_t pid() const { return pid_; }

    // Becomes readable (at its end) once the program has ended.
    int exit_fd() const { return exit_fd_.get(); }

    // SIGKILL to every process below the keeper until none is left, then waits for the keeper
    // to end, so nothing the program started outlives it. Nothing once the child was reaped.
    void kill_session();

    // Kills what is left, then collects the keeper.
    void reap();

private:
    const pid_t pid_;
    const pid_t keeper_;
    fs::UniqueFd keeper_fd_;
    fs::UniqueFd exit_fd_;
    std::mutex mutex_;
    bool reaped_ = false;
};

// Starts the program in a new session on the pair's slave (its controlling terminal and its
// standard input, output and error), with default signal handling and an empty signal mask.
// Error: the system's message.
Result<std::unique_ptr<PtyChild>> spawn_on_slave(const SpawnRequest& request, const PtyPair& pair);

// kill_session of every child not yet reaped: at quit, nothing a child started outlives it.
void end_every_child_session();

} // namespace tarn::platform::pty
