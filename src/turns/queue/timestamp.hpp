#pragma once

#include <chrono>
#include <functional>

namespace tarn::turn_queue {

using Clock = std::function<std::chrono::system_clock::time_point()>;

} // namespace tarn::turn_queue
