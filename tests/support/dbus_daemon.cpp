/*
 * Starts a private message bus for a test and opens client connections to it. The daemon runs as a
 * child process whose standard output is captured, because its first line there is the address
 * clients need. That address travels in the returned DbusDaemon beside the process and is what
 * connect_to_bus takes.
 */
#include "dbus_daemon.hpp"
#include "platform/try.hpp"

#include <unistd.h>

#include <fmt/format.h>

namespace tarn::testing {

namespace {

constexpr auto kBusStartTimeout = std::chrono::seconds(10);

} // namespace

Result<DbusDaemon> start_dbus_daemon(const std::string& config, const Environment& environment,
                                     std::optional<std::filesystem::path> log_file) {
    // --nofork keeps the daemon in the spawned process, so the ChildProcess handle refers to the
    // bus itself. Descriptor 1 in --print-address matches the captured STDOUT_FILENO; change both
    // together.
    const SpawnOptions options{.argv = {"dbus-daemon", config, "--nofork", "--print-address=1"},
                               .environment = environment,
                               .log_file = std::move(log_file),
                               .captured_output = STDOUT_FILENO};
    TARN_TRY(process, ChildProcess::spawn(options));
    auto address = process.read_line(kBusStartTimeout);
    if (!address || address->empty()) {
        return fail(fmt::format("dbus-daemon gave no address: {}",
                                address ? "empty line" : address.error()));
    }
    return DbusDaemon{std::move(process), std::move(*address)};
}

Result<GDBusConnection*> connect_to_bus(const std::string& address) {
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (connection == nullptr) {
        // The text is copied first because g_error_free releases it.
        std::string message = error->message;
        g_error_free(error);
        return fail(message);
    }
    return connection;
}

} // namespace tarn::testing
