#include "support/keyring_daemon.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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

// Starts the launcher with `stdin_fd`/`stdout_fd` as its standard input and output and
// `environment` as its whole environment. Its standard error goes to /dev/null, so the daemon
// it leaves behind holds on to nothing of the test's output.
pid_t spawn_launcher(const Environment& environment, int stdin_fd, int stdout_fd) {
    std::vector<std::string> argv{"gnome-keyring-daemon", "--unlock", "--components=secrets"};
    std::vector<std::string> env_text;
    for (const auto& [name, value] : environment) {
        env_text.push_back(name + "=" + value);
    }
    std::vector<char*> args;
    for (auto& arg : argv) {
        args.push_back(arg.data());
    }
    args.push_back(nullptr);
    std::vector<char*> env;
    for (auto& entry : env_text) {
        env.push_back(entry.data());
    }
    env.push_back(nullptr);
    const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::dup2(stdin_fd, STDIN_FILENO);
        ::dup2(stdout_fd, STDOUT_FILENO);
        ::dup2(null_fd, STDERR_FILENO);
        ::execvpe(args[0], args.data(), env.data());
        ::_exit(127);
    }
    ::close(null_fd);
    return pid;
}

std::string read_all(int fd) {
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
    }
    return text;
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

Result<KeyringDaemon> start_keyring_daemon(const std::string& bus_address,
                                           const std::filesystem::path& data_dir,
                                           const std::filesystem::path& runtime_dir,
                                           Environment environment) {
    KeyringDaemon daemon;
    daemon.variables["XDG_DATA_HOME"] = data_dir.string();
    daemon.variables["XDG_RUNTIME_DIR"] = runtime_dir.string();
    daemon.variables["GNOME_KEYRING_CONTROL"] = (runtime_dir / "keyring").string();
    for (const auto& [name, value] : daemon.variables) {
        environment[name] = value;
    }
    environment["DBUS_SESSION_BUS_ADDRESS"] = bus_address;

    Pipe password;
    Pipe output;
    if (!password.ok() || !output.ok()) {
        return fail("cannot create a pipe");
    }
    const pid_t launcher = spawn_launcher(environment, password.read_end, output.write_end);
    if (launcher < 0) {
        return fail("cannot start gnome-keyring-daemon");
    }
    password.close_read();
    output.close_write();
    // A launcher that died early must not take this process down with SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    if (::write(password.write_end, kKeyringPassword,
                std::char_traits<char>::length(kKeyringPassword)) < 0) {
        return fail("cannot hand the password to gnome-keyring-daemon");
    }
    password.close_write();
    // The launcher prints the variables a client needs ("NAME=value" lines) and exits.
    std::istringstream printed(read_all(output.read_end));
    int status = 0;
    ::waitpid(launcher, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return fail("gnome-keyring-daemon --unlock failed");
    }
    for (std::string line; std::getline(printed, line);) {
        if (const auto equals = line.find('='); equals != std::string::npos) {
            daemon.variables[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }

    std::string error;
    daemon.pid = wait_for_secret_service(bus_address, error);
    if (daemon.pid < 0) {
        return fail(fmt::format("the Secret Service did not appear on the private bus: {}", error));
    }
    return daemon;
}

void stop_keyring_daemon(pid_t pid) {
    if (pid > 0 && ::kill(pid, SIGTERM) == 0) {
        ::waitpid(pid, nullptr, 0);
    }
}

}  // namespace tarn::testing
