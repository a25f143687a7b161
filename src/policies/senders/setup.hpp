#pragma once

#include "platform/shell/app.hpp"

namespace tarn::policies::senders {

// Set-up step: registers an empty sender policy.
void register_sender_policy(const platform::shell::AppHandle& app);

} // namespace tarn::policies::senders
