#pragma once

#include "platform/result.hpp"
#include "platform/shell/app.hpp"

namespace tarn::app_log {

// Set-up step: starts the application log and registers its state. Errors: init_app_logging's.
Status manage_app_log(const platform::shell::AppHandle& app);

} // namespace tarn::app_log
