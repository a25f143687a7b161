#pragma once

#include "platform/shell/app.hpp"

namespace tarn::database::sessions {

// Start-up step, before the application is built: registers the empty `SqliteSessionManager`.
void manage_session_manager(platform::shell::Builder& builder);

} // namespace tarn::database::sessions
