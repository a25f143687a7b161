#pragma once

#include <chrono>

namespace tarn::bench {

// Seconds on the steady clock since `start`.
inline double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Milliseconds on the steady clock since `start`.
inline double millis_since(std::chrono::steady_clock::time_point start) {
    return seconds_since(start) * 1000;
}

} // namespace tarn::bench
