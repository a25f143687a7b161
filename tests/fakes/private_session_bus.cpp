/*
 * Writes a bus configuration into a temporary folder, starts a dbus-daemon on it and keeps the
 * process and its address for connect(), which opens a new connection on each call.
 */
#include "private_session_bus.hpp"

#include <fstream>
#include <stdexcept>

#include "support/dbus_daemon.hpp"

namespace tarn::testing {

namespace {

constexpr const char* kConfig = R"(<busconfig>
  <type>session</type>
  <listen>unix:dir=@DIR@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

} // namespace

PrivateSessionBus::PrivateSessionBus() {
    std::string config = kConfig;
    // The socket directory is the object's own temporary folder, so buses running side by side do
    // not collide.
    config.replace(config.find("@DIR@"), 5, folder_.path().string());
    const auto config_path = folder_ / "bus.conf";
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // daemon reads it.
    std::ofstream(config_path) << config;

    auto daemon = start_dbus_daemon("--config-file=" + config_path.string(), current_environment());
    if (!daemon) {
        throw std::runtime_error("cannot start dbus-daemon: " + daemon.error());
    }
    daemon_ = std::move(daemon->process);
    address_ = std::move(daemon->address);
}

GDBusConnection* PrivateSessionBus::connect() const {
    auto connection = connect_to_bus(address_);
    if (!connection) {
        throw std::runtime_error("cannot connect to the private bus: " + connection.error());
    }
    return *connection;
}

} // namespace tarn::testing
