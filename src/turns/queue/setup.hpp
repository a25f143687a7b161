#pragma once

#include "platform/result.hpp"
#include "platform/shell/app.hpp"

namespace tarn::turns::queue {

// Set-up step: loads the prompt queues and registers them as `SharedTurnQueue`. Its error stops
// the application's start.
Status manage_turn_queue(const platform::shell::AppHandle& app);

} // namespace tarn::turns::queue
