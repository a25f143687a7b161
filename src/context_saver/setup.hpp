#pragma once

#include "platform/shell/app.hpp"

namespace tarn::context_saver {

// Set-up step: registers the shared `ContextSaverManager` on the Context Saver directory and
// connects it to the host shell tool's rewrite hook, which must be registered first.
void manage_context_saver(const platform::shell::AppHandle& app);

} // namespace tarn::context_saver
