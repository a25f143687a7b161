/*
 * Feeds a line budget with made-up times and checks which lines pass, how long ones are cut and
 * how the skipped ones are counted.
 */
#include "platform/log/line_budget.hpp"

#include <gtest/gtest.h>

namespace tarn::platform::log {
namespace {

using namespace std::chrono_literals;

TEST(LineBudget, AFloodReachesTheLogAsABoundedShareWithACountOfWhatWasLeftOut) {
    // Two lines per 60 s, 8 bytes of each.
    LineBudget budget(2, 60s, 8);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(budget.admit("first", start), "first");
    EXPECT_EQ(budget.admit("a long line of garbage", start + 1s), "a long l … (22 bytes)");
    for (int line = 0; line < 1000; ++line) {
        EXPECT_EQ(budget.admit("garbage", start + 2s), std::nullopt);
    }
    EXPECT_EQ(budget.admit("late", start + 59s), std::nullopt);
    // A new window opens at 60 s and reports the 1000 repeats plus `late`.
    EXPECT_EQ(budget.admit("next", start + 60s), "(1001 lines left out of the log) next");
    EXPECT_EQ(budget.admit("quiet", start + 61s), "quiet");
    // A cut through a character leaves valid text.
    EXPECT_EQ(budget.admit("1234567\xC3\xA9", start + 200s), "1234567\xEF\xBF\xBD … (9 bytes)");
}

} // namespace
} // namespace tarn::platform::log
