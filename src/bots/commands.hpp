#pragma once

#include "commands/registry.hpp"

namespace tarn::bots {

// The fifteen agent commands: create_bot, restore_bot, start_bot, stop_bot, delete_bot,
// update_bot_config, list_bots, get_bot, set_bot_error, bind_bot_channel, enqueue_bot_prompt,
// dequeue_bot_prompt, complete_bot_processing, bot_has_pending_user_prompt and
// purge_bot_goal_prompts.
void add_commands(commands::Registry& registry);

} // namespace tarn::bots
