#pragma once

#include "commands/registry.hpp"

namespace tarn::policies::senders {

// get_sender_group_policy, set_sender_group_policy.
void add_commands(commands::Registry& registry);

} // namespace tarn::policies::senders
