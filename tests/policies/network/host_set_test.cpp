/*
 * Checks a set of host texts for membership, duplicates and order, both while it grows and with
 * the empty text.
 */
#include "policies/network/host_set.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace tarn::policies::network {
namespace {

TEST(HostSet, HoldsEachHostOnceThroughGrowth) {
    HostSet set;
    EXPECT_FALSE(set.contains("a.test"));
    for (int i = 0; i < 5000; ++i) {
        EXPECT_TRUE(set.insert(fmt::format("host{}.test", i)));
    }
    EXPECT_FALSE(set.insert("host7.test"));
    EXPECT_EQ(set.size(), 5000u);
    for (int i = 0; i < 5000; ++i) {
        EXPECT_TRUE(set.contains(fmt::format("host{}.test", i))) << i;
        EXPECT_FALSE(set.contains(fmt::format("host{}.test.", i))) << i;
        // Near misses, one character longer or shorter than a stored host, must not match.
        EXPECT_FALSE(set.contains(fmt::format("ost{}.test", i))) << i;
    }
    EXPECT_FALSE(set.contains(""));
    const auto hosts = set.hosts();
    ASSERT_EQ(hosts.size(), 5000u);
    EXPECT_EQ(hosts.front(), "host0.test");
    // Hosts come back in insertion order; sorted order would end with host999.test.
    EXPECT_EQ(hosts.back(), "host4999.test");
}

TEST(HostSet, TheEmptyTextIsAHostLikeAnyOther) {
    HostSet set;
    EXPECT_TRUE(set.insert(""));
    EXPECT_TRUE(set.contains(""));
    EXPECT_FALSE(set.contains("a"));
}

} // namespace
} // namespace tarn::policies::network
