#pragma once

#include "commands/registry.hpp"

namespace tarn::channels::bridge {

// connect_channel, disconnect_channel, list_channels and send_channel_typing.
void add_commands(commands::Registry& registry);

} // namespace tarn::channels::bridge
