#pragma once

#include "commands/registry.hpp"

namespace tarn::remote::relay {

// remote_relay_connect, remote_relay_wake, remote_relay_send, remote_relay_disconnect,
// remote_set_relay_activity_enabled.
void add_commands(commands::Registry& registry);

} // namespace tarn::remote::relay
