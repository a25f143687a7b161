#pragma once

#include <chrono>
#include <functional>

namespace tarn::jobs {

// The wall clock the dispatchers read; tests put in their own.
using Clock = std::function<std::chrono::system_clock::time_point()>;

inline Clock system_clock() {
    return [] { return std::chrono::system_clock::now(); };
}

} // namespace tarn::jobs
