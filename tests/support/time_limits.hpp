#pragma once

#include <cstdint>

namespace tarn::testing {

// `timeoutMs` values past what a count of nanoseconds or milliseconds holds: a command given
// one of them must run to its end instead of timing out at once.
inline constexpr std::uint64_t kHugeTimeoutsMs[] = {
    10'000'000'000'000ULL, // 317 years: more nanoseconds than 64 bits count
    1ULL << 63,            // negative as a signed count of milliseconds
    ~0ULL,
};

} // namespace tarn::testing
