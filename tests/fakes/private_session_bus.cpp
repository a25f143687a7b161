#include "fakes/private_session_bus.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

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

std::string read_line(int fd) {
    std::string line;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n') {
        line += c;
    }
    return line;
}

} // namespace

PrivateSessionBus::PrivateSessionBus() {
    std::string config = kConfig;
    config.replace(config.find("@DIR@"), 5, folder_.path().string());
    const auto config_path = folder_ / "bus.conf";
    std::ofstream(config_path) << config;

    const std::string config_arg = "--config-file=" + config_path.string();
    const char* argv[] = {"dbus-daemon", config_arg.c_str(), "--nofork", "--print-address=1",
                          nullptr};
    int out = -1;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(
            nullptr, const_cast<char**>(argv), nullptr,
            static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
            nullptr, &pid_, nullptr, &out, nullptr, &error)) {
        std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("cannot start dbus-daemon: " + message);
    }
    address_ = read_line(out);
    ::close(out);
    if (address_.empty()) {
        throw std::runtime_error("dbus-daemon printed no address");
    }
}

PrivateSessionBus::~PrivateSessionBus() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    g_spawn_close_pid(pid_);
}

GDBusConnection* PrivateSessionBus::connect() const {
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (connection == nullptr) {
        std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("cannot connect to the private bus: " + message);
    }
    return connection;
}

} // namespace tarn::testing
