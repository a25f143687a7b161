/*
 * Gives the bundle reader arrays and objects nested to extreme depths and expects the same depth
 * error for each.
 */
#include <gtest/gtest.h>

#include "policies/network/bundle.hpp"
#include "support/deep_json.hpp"

namespace tarn::policies::network {
namespace {

using testing::nested_json;
using testing::Nesting;

TEST(NetworkGuardBundleDepth, ADeeplyNestedBundleIsRefusedWithoutBeingBuilt) {
    for (const Nesting nesting : {Nesting::Arrays, Nesting::Objects}) {
        for (const std::size_t depth : testing::kHostileDepths) {
            // The nesting sits in `metadata`, which should be an object with texts; the depth
            // error must win over any complaint about its type.
            const auto bundle = read_bundle(R"({"schema_version":1,"metadata":)" +
                                            nested_json(depth, nesting) + "}");
            ASSERT_FALSE(bundle) << depth;
            EXPECT_EQ(bundle.error(), "JSON nested deeper than 512 levels");
        }
    }
}

} // namespace
} // namespace tarn::policies::network
