#pragma once

#include "platform/result.hpp"
#include "platform/shell/app.hpp"

namespace tarn::remote::relay {

// At start, before the application is built: the activity flag, switched off.
void manage_relay_activity(platform::shell::Builder& builder);

// Set-up step, right after the application log: the relay client state.
void manage_relay_state(const platform::shell::AppHandle& app);

} // namespace tarn::remote::relay
