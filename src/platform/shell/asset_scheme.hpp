#pragma once

namespace tarn::platform::shell {

struct AppCore;

// Serves the embedded interface under the application's own secure, CORS-enabled scheme.
void register_app_scheme(AppCore& core);

}  // namespace tarn::platform::shell
