#pragma once

#include <string>
#include <vector>

#include "platform/result.hpp"

namespace tarn::platform::process {

// Starts `program` (looked up in PATH) with `args` and does not wait for it; the child is not
// ours to reap. Fails only when the program cannot be started.
Status spawn_detached(const std::string& program, const std::vector<std::string>& args);

} // namespace tarn::platform::process
