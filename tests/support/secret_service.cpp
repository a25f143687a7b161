#include "support/secret_service.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

#include <fmt/format.h>

namespace tarn::testing {

namespace {

constexpr const char* kKeyringPassword = "ci-pass";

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
        close_read();
        close_write();
    }
    bool ok() const { return read_end >= 0; }
    void close_read() { close_fd(read_end); }
    void close_write() { close_fd(write_end); }

private:
    static void close_fd(int& fd) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
};

// Starts `argv` with `stdin_fd`/`stdout_fd` as its standard input/output (-1: /dev/null) and
// `extra_fd` as descriptor 3. Its standard error goes to /dev/null, so no daemon holds on to the
// test's output; it gets SIGTERM should this process die first.
pid_t spawn(const std::vector<std::string>& argv, int stdin_fd, int stdout_fd, int extra_fd) {
    std::vector<char*> args;
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::dup2(stdin_fd >= 0 ? stdin_fd : null_fd, STDIN_FILENO);
        ::dup2(stdout_fd >= 0 ? stdout_fd : null_fd, STDOUT_FILENO);
        ::dup2(null_fd, STDERR_FILENO);
        if (extra_fd >= 0) {
            ::dup2(extra_fd, 3);
            ::fcntl(3, F_SETFD, 0);
        }
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(null_fd);
    return pid;
}

std::string read_all(int fd, bool stop_at_newline) {
    std::string text;
    char buffer[256];
    while (true) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(count));
        if (stop_at_newline && text.find('\n') != std::string::npos) {
            break;
        }
    }
    return text;
}

void stop(pid_t pid) {
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
}

// The process id of the Secret Service once it owns its name on the bus, or -1.
pid_t wait_for_secret_service(const std::string& address, std::string& error) {
    GError* raw = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &raw);
    if (bus == nullptr) {
        error = raw->message;
        g_error_free(raw);
        return -1;
    }
    pid_t pid = -1;
    for (int attempt = 0; attempt < 100 && pid < 0; ++attempt) {
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "GetConnectionUnixProcessID", g_variant_new("(s)", "org.freedesktop.secrets"),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw);
        if (reply != nullptr) {
            guint32 found = 0;
            g_variant_get(reply, "(u)", &found);
            g_variant_unref(reply);
            pid = static_cast<pid_t>(found);
        } else {
            error = raw->message;
            g_clear_error(&raw);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    g_object_unref(bus);
    return pid;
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
    bus_pid_ = spawn({"dbus-daemon", "--session", "--nofork", "--print-address=3"}, -1, -1,
                     address_pipe.write_end);
    if (bus_pid_ < 0) {
        return "cannot start dbus-daemon";
    }
    address_pipe.close_write();
    std::string address = read_all(address_pipe.read_end, true);
    if (const auto newline = address.find('\n'); newline != std::string::npos) {
        address.resize(newline);
    }
    if (address.empty()) {
        return "dbus-daemon did not print its address";
    }

    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    ::setenv("XDG_DATA_HOME", data_dir.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime_dir.c_str(), 1);
    ::setenv("GNOME_KEYRING_CONTROL", (runtime_dir / "keyring").c_str(), 1);

    Pipe password;
    Pipe output;
    if (!password.ok() || !output.ok()) {
        return "cannot create a pipe";
    }
    const pid_t launcher = spawn({"gnome-keyring-daemon", "--unlock", "--components=secrets"},
                                 password.read_end, output.write_end, -1);
    if (launcher < 0) {
        return "cannot start gnome-keyring-daemon";
    }
    password.close_read();
    output.close_write();
    // A launcher that died early must not take this process down with SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    if (::write(password.write_end, kKeyringPassword,
                std::char_traits<char>::length(kKeyringPassword)) < 0) {
        return "cannot hand the password to gnome-keyring-daemon";
    }
    password.close_write();
    // The launcher prints the variables a client needs ("NAME=value" lines) and exits.
    std::istringstream variables(read_all(output.read_end, false));
    int status = 0;
    ::waitpid(launcher, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "gnome-keyring-daemon --unlock failed";
    }
    for (std::string line; std::getline(variables, line);) {
        if (const auto equals = line.find('='); equals != std::string::npos) {
            ::setenv(line.substr(0, equals).c_str(), line.substr(equals + 1).c_str(), 1);
        }
    }

    std::string error;
    keyring_pid_ = wait_for_secret_service(address, error);
    if (keyring_pid_ < 0) {
        return fmt::format("the Secret Service did not appear on the private bus: {}", error);
    }
    return {};
}

}  // namespace tarn::testing
