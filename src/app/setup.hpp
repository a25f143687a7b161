#pragma once

#include <memory>
#include <vector>

#include "platform/result.hpp"
#include "platform/shell/app.hpp"

namespace tarn::app {

// Creates every long-lived service once, in order, and the tray icon last.
Status run_setup_hook(const platform::shell::AppHandle& app);

// The tray's and windows' glue: the visibility state, a second launch, window events.
void add_window_glue(platform::shell::Builder& builder);

// The states registered before the application is built.
void manage_early_states(platform::shell::Builder& builder);

// Routes the page's calls to the command table.
void add_command_handler(platform::shell::Builder& builder);

// The shell's extensions in registration order.
std::vector<std::unique_ptr<platform::shell::Plugin>> make_shell_plugins();

} // namespace tarn::app
