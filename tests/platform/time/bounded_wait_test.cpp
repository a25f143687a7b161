/*
 * Checks that waits of any size or sign are brought into the range from zero to kLongestWait, so
 * that converting them or adding them to a clock cannot overflow. bounded_milliseconds takes raw
 * unsigned counts, and bounded_wait converts any duration to the unit asked for.
 */
#include "platform/time/bounded_wait.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace tarn::platform::time {
namespace {

using namespace std::chrono_literals;

TEST(BoundedWait, MillisecondCountsOfAnySizeStayAWait) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // 10^13 milliseconds are 10^19 nanoseconds, more than the 9.2 * 10^18 a signed 64-bit count
    // holds. The last two do not even fit a signed count of milliseconds and would turn negative.
    const std::pair<std::uint64_t, std::chrono::milliseconds> cases[] = {
        {0, 0ms},
        {1500, 1500ms},
        // More than nanoseconds count in 292 years.
        {10'000'000'000'000ULL, kLongestWait},
        {1ULL << 63, kLongestWait},
        {kMax, kLongestWait},
    };
    for (const auto& [count, wait] : cases) {
        EXPECT_EQ(bounded_milliseconds(count), wait) << count;
        // The deadline a timer or a future computes from it lies ahead.
        const auto now = std::chrono::steady_clock::now();
        EXPECT_GE(
            now + bounded_wait<std::chrono::steady_clock::duration>(bounded_milliseconds(count)),
            now)
            << count;
    }
}

TEST(BoundedWait, NegativeWaitsAreNoneAndTheLongestHoldsInEveryUnit) {
    EXPECT_EQ(bounded_wait<std::chrono::nanoseconds>(-5s), 0ns);
    // An hour is 3.6 * 10^12 nanoseconds, so the limits have to be applied before the conversion,
    // not to its result.
    EXPECT_EQ(bounded_wait<std::chrono::nanoseconds>(std::chrono::hours::min()), 0ns);
    EXPECT_EQ(bounded_wait<std::chrono::nanoseconds>(std::chrono::hours::max()), kLongestWait);
    EXPECT_EQ(bounded_wait<std::chrono::seconds>(std::chrono::nanoseconds::max()), kLongestWait);
    // A wait within the range keeps its exact value.
    EXPECT_EQ(bounded_wait<std::chrono::nanoseconds>(90250ms), 90250ms);
}

} // namespace
} // namespace tarn::platform::time
