#pragma once

#include <string>

// Small commands that tell the interface about the host.
namespace tarn::app_commands {

std::string app_get_host_platform();

}  // namespace tarn::app_commands
