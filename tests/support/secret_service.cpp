#include "secret_service.hpp"

#include <sys/stat.h>

#include <cstdlib>

#include "dbus_daemon.hpp"
#include "keyring_daemon.hpp"

namespace tarn::testing {

const PrivateSecretService& PrivateSecretService::instance() {
    static PrivateSecretService service;
    return service;
}

PrivateSecretService::PrivateSecretService() {
    failure_ = start();
}

PrivateSecretService::~PrivateSecretService() {
    stop_keyring_daemon(keyring_pid_);
    bus_.reset();
}

std::string PrivateSecretService::start() {
    // gnome-keyring-daemon forks into the background; as subreaper this process inherits the
    // daemon and can reap it at the end.
    become_subreaper();

    root_ = std::make_unique<TempDir>("tarn-keyring");
    const auto data_dir = root_->path() / "data";
    const auto runtime_dir = root_->path() / "run";
    if (::mkdir(data_dir.c_str(), 0700) != 0 || ::mkdir(runtime_dir.c_str(), 0700) != 0) {
        return "cannot create the keyring folders";
    }

    auto bus = start_dbus_daemon("--session", current_environment());
    if (!bus) {
        return bus.error();
    }
    bus_ = std::move(bus->process);
    const std::string& address = bus->address;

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

} // namespace tarn::testing
