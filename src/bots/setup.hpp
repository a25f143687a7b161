#pragma once

#include "platform/shell/app.hpp"

namespace tarn::bots {

// Set-up step: shares one BotManager, whose updates go to every window as "tarn:bot-update".
void register_bot_manager(const platform::shell::AppHandle& app);

} // namespace tarn::bots
