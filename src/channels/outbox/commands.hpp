#pragma once

#include "commands/registry.hpp"

namespace tarn::channels::outbox {

// send_channel_message and send_channel_approval_request.
void add_commands(commands::Registry& registry);

} // namespace tarn::channels::outbox
