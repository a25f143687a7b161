/*
 * Builds an isolated desktop inside one temporary folder: directories first, then a display, a
 * session bus and a keyring daemon. A single environment map links the steps, since each helper is
 * started with what the earlier ones added to it, so their order matters. Every process is stored
 * in the object as soon as it runs; an early return on failure therefore leaves the destructor to
 * stop what was already started.
 */
#include "private_desktop.hpp"

#include <fmt/format.h>

#include "app/test_overrides.hpp"
#include "dbus_daemon.hpp"
#include "keyring_daemon.hpp"
#include "virtual_display.hpp"

namespace tarn::testing {

namespace {

// Nothing listens on the discard port here: a call is refused at once.
constexpr const char* kNoService = "http://127.0.0.1:9";

} // namespace

Result<std::unique_ptr<PrivateDesktop>> PrivateDesktop::start(FolderLayout layout) {
    // The constructor is private, which rules out std::make_unique here.
    std::unique_ptr<PrivateDesktop> desktop(new PrivateDesktop(layout));
    namespace fs = std::filesystem;
    for (const auto& folder :
         {desktop->home(), desktop->data_home(), desktop->config_home(), desktop->cache_home(),
          desktop->runtime_dir(), desktop->logs_dir()}) {
        std::error_code error;
        fs::create_directories(folder, error);
        if (error) {
            return fail(fmt::format("cannot create {}: {}", folder.string(), error.message()));
        }
    }
    // create_directories() leaves the mode to the umask, so it is set outright here.
    for (const auto& folder : {desktop->runtime_dir(), desktop->data_home()}) {
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    }

    Environment& environment = desktop->environment_;
    // A copy: the edits below never reach the test process's own variables.
    environment = current_environment();
    // Nothing of an outer desktop session may leak in.
    for (const char* name : {"DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS",
                             "DBUS_SESSION_BUS_PID", "DBUS_STARTER_ADDRESS",
                             "DBUS_STARTER_BUS_TYPE", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE",
                             "SESSION_MANAGER", "AT_SPI_BUS_ADDRESS"}) {
        environment.erase(name);
    }
    environment["HOME"] = desktop->home().string();
    environment["XDG_DATA_HOME"] = desktop->data_home().string();
    environment["XDG_CONFIG_HOME"] = desktop->config_home().string();
    environment["XDG_CACHE_HOME"] = desktop->cache_home().string();
    environment["XDG_RUNTIME_DIR"] = desktop->runtime_dir().string();
    environment["NO_AT_BRIDGE"] = "1";
    // The outside services of the interface are refused on loopback unless the test set a fake.
    for (const auto& endpoint : app::kEndpointVariables) {
        // try_emplace() keeps a value that is already there, which is how a fake set by the test
        // survives.
        environment.try_emplace(std::string(endpoint.variable), kNoService);
    }

    // Before the bus: the services it starts inherit its environment, the display included.
    auto display = start_virtual_display(environment, desktop->logs_dir() / "display.log");
    if (!display) {
        return fail(fmt::format("the virtual display did not start: {}", display.error()));
    }
    desktop->display_ = std::move(display->process);
    desktop->display_name_ = display->name;
    environment["DISPLAY"] = display->name;

    auto bus = start_dbus_daemon("--session", environment, desktop->logs_dir() / "bus.log");
    if (!bus) {
        return fail(fmt::format("the private session bus did not start: {}", bus.error()));
    }
    desktop->bus_ = std::move(bus->process);
    const std::string& address = bus->address;
    environment["DBUS_SESSION_BUS_ADDRESS"] = address;

    auto keyring =
        start_keyring_daemon(address, desktop->data_home(), desktop->runtime_dir(), environment);
    if (!keyring) {
        return fail(fmt::format("no Secret Service on the private bus: {}", keyring.error()));
    }
    desktop->keyring_pid_ = keyring->pid;
    // Plain assignment, unlike try_emplace() above: the new daemon's values must replace inherited
    // ones.
    for (const auto& [name, value] : keyring->variables) {
        environment[name] = value;
    }
    return desktop;
}

PrivateDesktop::~PrivateDesktop() {
    // The keyring is held as a bare pid, with no ChildProcess to end it, so it is stopped by hand
    // while its bus still runs. The pid is still -1 if start() failed before the keyring came up.
    stop_keyring_daemon(keyring_pid_);
    // Services the bus started (accessibility bus, keyring, …) go with it.
    if (bus_) {
        // root_ is declared ahead of both process members and so is destroyed after them: the
        // folders outlast the programs using them.
        bus_->stop();
    }
    if (display_) {
        display_->stop();
    }
}

} // namespace tarn::testing
