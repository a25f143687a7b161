#pragma once

#include <memory>
#include <vector>

#include "platform/result.hpp"
#include "platform/shell/app.hpp"

namespace tarn {

// Creates every long-lived service once, in order, and the tray icon last.
Status run_setup_hook(const platform::shell::AppHandle& app);

// The shell's extensions in registration order.
std::vector<std::unique_ptr<platform::shell::Plugin>> make_shell_plugins();

}  // namespace tarn
