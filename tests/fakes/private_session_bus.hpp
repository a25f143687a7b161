#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>

#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace tarn::testing {

// A dbus-daemon of our own with a session-bus policy and no service activation, stopped with
// the object.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    const std::string& address() const { return address_; }

    // A new message-bus connection to it; the caller owns the reference.
    GDBusConnection* connect() const;

private:
    TempDir folder_{"tarn-bus"};
    std::optional<ChildProcess> daemon_;
    std::string address_;
};

} // namespace tarn::testing
