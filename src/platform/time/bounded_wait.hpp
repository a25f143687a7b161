#pragma once

#include <chrono>
#include <cstdint>

namespace tarn::platform::time {

// The longest wait anything asks for: 100 years, far beyond any real wait, and short enough that
// adding it to the present time of any clock counted in nanoseconds stays in range.
inline constexpr std::chrono::seconds kLongestWait{100LL * 365 * 24 * 60 * 60};

// `wait` in `To` units, held between zero and kLongestWait instead of overflowing: a negative
// wait is none, a longer one is the longest.
template <class To, class Rep, class Period>
constexpr To bounded_wait(std::chrono::duration<Rep, Period> wait) {
    // Compared as floating point, which no count overflows.
    using Seconds = std::chrono::duration<long double>;
    if (Seconds(wait) <= Seconds::zero()) {
        return To::zero();
    }
    if (Seconds(wait) >= Seconds(kLongestWait)) {
        return std::chrono::duration_cast<To>(kLongestWait);
    }
    return std::chrono::duration_cast<To>(wait);
}

// A time limit given in milliseconds by a caller, such as a tool's `timeoutMs`.
constexpr std::chrono::milliseconds bounded_milliseconds(std::uint64_t count) {
    return bounded_wait<std::chrono::milliseconds>(
        std::chrono::duration<std::uint64_t, std::milli>(count));
}

} // namespace tarn::platform::time
