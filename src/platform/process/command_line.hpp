#pragma once

#include <string>
#include <vector>

namespace tarn::platform::process {

// This process's own arguments, program name first, as the kernel holds them; empty when they
// cannot be read.
std::vector<std::string> own_command_line();

} // namespace tarn::platform::process
