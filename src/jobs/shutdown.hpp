#pragma once

#include <chrono>

#include "platform/shell/app.hpp"

namespace tarn::jobs {

// At quit: asks the time scheduler and the folder watcher to end, and waits up to `timeout` for
// a pass, reload or dispatch under way to finish with its announcements. A loop parked at a
// closed gate or in a wait holds nothing and is not waited for.
void stop_dispatchers(const platform::shell::AppHandle& app, std::chrono::milliseconds timeout);

} // namespace tarn::jobs
