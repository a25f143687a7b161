#pragma once

#include <chrono>
#include <functional>

namespace tarn::turns::queue {

using Clock = std::function<std::chrono::system_clock::time_point()>;

} // namespace tarn::turns::queue
