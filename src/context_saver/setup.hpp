#pragma once

#include "platform/shell/app.hpp"

namespace tarn::context_saver {

// Set-up step: registers the shared `ContextSaverManager` on the Context Saver directory.
void manage_context_saver(const platform::shell::AppHandle& app);

} // namespace tarn::context_saver
