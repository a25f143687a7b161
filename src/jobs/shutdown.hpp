#pragma once

#include <chrono>

#include "platform/shell/app.hpp"

namespace tarn::jobs {

// At quit: asks the time scheduler and the folder watcher to end, and waits up to `timeout` for
// a pass or dispatch under way to finish. A loop parked at a closed gate holds nothing and is
// left there.
void stop_dispatchers(const platform::shell::AppHandle& app, std::chrono::milliseconds timeout);

} // namespace tarn::jobs
