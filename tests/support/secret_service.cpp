#include "support/secret_service.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "support/keyring_daemon.hpp"

namespace tarn::testing {

namespace {

struct Pipe {
    int read_end = -1;
    int write_end = -1;

    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            read_end = fds[0];
            write_end = fds[1];
        }
    }
    ~Pipe() {
        if (read_end >= 0) {
            ::close(read_end);
        }
        if (write_end >= 0) {
            ::close(write_end);
        }
    }
    bool ok() const { return read_end >= 0; }
};

// Starts a session bus that prints its address on `address_fd` (descriptor 3 of the bus). Its
// output goes to /dev/null; it gets SIGTERM should this process die first.
pid_t spawn_bus(int address_fd) {
    const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::dup2(null_fd, STDIN_FILENO);
        ::dup2(null_fd, STDOUT_FILENO);
        ::dup2(null_fd, STDERR_FILENO);
        ::dup2(address_fd, 3);
        ::fcntl(3, F_SETFD, 0);
        ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=3",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(null_fd);
    return pid;
}

std::string read_line(int fd) {
    std::string text;
    char c = 0;
    while (true) {
        const ssize_t count = ::read(fd, &c, 1);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0 || c == '\n') {
            break;
        }
        text.push_back(c);
    }
    return text;
}

void stop(pid_t pid) {
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
}

}  // namespace

const PrivateSecretService& PrivateSecretService::instance() {
    static PrivateSecretService service;
    return service;
}

PrivateSecretService::PrivateSecretService() {
    failure_ = start();
}

PrivateSecretService::~PrivateSecretService() {
    stop(keyring_pid_);
    stop(bus_pid_);
}

std::string PrivateSecretService::start() {
    // gnome-keyring-daemon forks into the background; as subreaper this process inherits the
    // daemon and can reap it at the end.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);

    root_ = std::make_unique<TempDir>("tarn-keyring");
    const auto data_dir = root_->path() / "data";
    const auto runtime_dir = root_->path() / "run";
    if (::mkdir(data_dir.c_str(), 0700) != 0 || ::mkdir(runtime_dir.c_str(), 0700) != 0) {
        return "cannot create the keyring folders";
    }

    Pipe address_pipe;
    if (!address_pipe.ok()) {
        return "cannot create a pipe";
    }
    bus_pid_ = spawn_bus(address_pipe.write_end);
    if (bus_pid_ < 0) {
        return "cannot start dbus-daemon";
    }
    ::close(address_pipe.write_end);
    address_pipe.write_end = -1;
    const std::string address = read_line(address_pipe.read_end);
    if (address.empty()) {
        return "dbus-daemon did not print its address";
    }

    auto daemon = start_keyring_daemon(address, data_dir, runtime_dir, current_environment());
    if (!daemon) {
        return daemon.error();
    }
    keyring_pid_ = daemon->pid;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    for (const auto& [name, value] : daemon->variables) {
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    return {};
}

}  // namespace tarn::testing
