#pragma once

#include <gio/gio.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/result.hpp"
#include "process.hpp"

namespace tarn::testing {

// A dbus-daemon started by the test; it stops, with the services it started, with `process`.
struct DbusDaemon {
    ChildProcess process;
    std::string address;
};

// Starts dbus-daemon with `config` ("--session" or "--config-file=PATH") in `environment` and
// waits for it to print its address. Its output goes to `log_file`, or is discarded without one.
Result<DbusDaemon> start_dbus_daemon(const std::string& config, const Environment& environment,
                                     std::optional<std::filesystem::path> log_file = {});

// A new message-bus connection to the bus at `address`; the caller owns the reference.
Result<GDBusConnection*> connect_to_bus(const std::string& address);

} // namespace tarn::testing
