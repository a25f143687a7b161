#pragma once

#include "commands/registry.hpp"

namespace tarn::remote::direct {

// remote_direct_host_start, _status, _send, _close, _stop, _addresses and _real_path, and
// remote_direct_client_connect, _send and _close.
void add_commands(commands::Registry& registry);

} // namespace tarn::remote::direct
