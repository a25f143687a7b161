#pragma once

#include <memory>
#include <string>

#include "remote/relay/activity.hpp"
#include "remote/relay/state.hpp"
#include "remote/relay/types.hpp"

// Starting, re-checking and stopping the relay link.
namespace tarn::remote::relay {

// Stores the configuration and starts a connection unless a live one is kept (without force).
RemoteRelayStatusSnapshot connect(const std::shared_ptr<RemoteRelayNativeState>& state,
                                  RemoteRelayActivityState& activity,
                                  RemoteRelayConnectInput input);

// Pings a live link, waits for one being opened, or opens a new one for an enabled desktop.
RemoteRelayStatusSnapshot wake(const std::shared_ptr<RemoteRelayNativeState>& state,
                               const std::string& reason);

// Stops the link, drops the configuration and switches the activity flag off.
void disconnect_relay(RemoteRelayNativeState& state, RemoteRelayActivityState& activity);

} // namespace tarn::remote::relay
