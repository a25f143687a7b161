/*
 * Runs the keyring launcher, collects the variables it prints, then polls the private bus until
 * the Secret Service name has an owner, whose process id is what the caller later stops. The bus
 * is asked because the launcher exits, so its own id says nothing about the daemon it leaves
 * behind. The variables handed back begin with the given folders, and a printed line of the same
 * name replaces an entry.
 */
#include "keyring_daemon.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "dbus_daemon.hpp"
#include "platform/try.hpp"

namespace tarn::testing {

namespace {

constexpr const char* kKeyringPassword = "ci-pass";
constexpr auto kLauncherTimeout = std::chrono::seconds(10);

// The process id of the Secret Service once it owns its name on the bus, or -1.
pid_t wait_for_secret_service(const std::string& address, std::string& error) {
    auto connection = connect_to_bus(address);
    if (!connection) {
        error = connection.error();
        return -1;
    }
    GDBusConnection* bus = *connection;
    GError* raw = nullptr;
    pid_t pid = -1;
    // Up to 100 tries with a 50 ms pause after each failed one: about five seconds, plus the time
    // of the calls. The bus answers with an error while nobody owns the name, so a failed call
    // means try again.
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
            // The latest message is kept for the caller's failure text. The error slot has to be
            // null again before the next call, as GLib requires.
            error = raw->message;
            g_clear_error(&raw);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    g_object_unref(bus);
    return pid;
}

} // namespace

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

    // The launcher reads the password, prints the variables a client needs ("NAME=value"
    // lines) and exits, leaving the daemon behind.
    const SpawnOptions launcher_options{
        .argv = {"gnome-keyring-daemon", "--unlock", "--components=secrets"},
        .environment = environment,
        .log_file = std::nullopt,
        .captured_output = STDOUT_FILENO,
        .standard_input = kKeyringPassword};
    TARN_TRY(launcher, ChildProcess::spawn(launcher_options));
    std::vector<std::string> printed;
    while (auto line = launcher.read_line(kLauncherTimeout)) {
        printed.push_back(std::move(*line));
    }
    if (launcher.wait_for_exit(kLauncherTimeout) != 0) {
        return fail("gnome-keyring-daemon --unlock failed");
    }
    for (const auto& line : printed) {
        // Splits at the first '=', so "A=b=c" gives the name "A" and the value "b=c"; a line
        // without one is skipped.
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
    // For kill, 0 means the caller's process group and -1 every process it may signal, so the
    // default pid of -1 must not get through.
    if (pid > 0 && ::kill(pid, SIGTERM) == 0) {
        ::waitpid(pid, nullptr, 0);
    }
}

} // namespace tarn::testing
