#pragma once

#include <string>

#include "platform/result.hpp"

// Small commands that tell the interface about the host.
namespace tarn::app::commands {

std::string app_get_host_platform();

// Error: "Cannot determine home directory".
Result<std::string> get_home_dir();

// Opens the folder of a file, or a folder itself, with `xdg-open` and waits for it to exit.
// Errors: "Path is required.", "Failed to resolve path: {}", "Failed to open the folder: {}",
// "The operating system did not open '{}'.".
Status app_reveal_path(const std::string& path);

} // namespace tarn::app::commands
