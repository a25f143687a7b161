/*
 * Checks that service addresses given through environment variables are answered as a JSON object
 * with a key for each one set. The first test compares the function with the command that exposes
 * it.
 */
#include <gtest/gtest.h>

#include "interface_endpoints.hpp"
#include "support/command_harness.hpp"
#include "support/scoped_env.hpp"

namespace tarn::interface_endpoints {
namespace {

using tarn::testing::ScopedEnv;

TEST(InterfaceEndpoints, AnswersOnlyTheAddressesATestSet) {
    // All five variables are named, so an address set in the developer's shell cannot add a key.
    // The whole object is compared, which makes any extra key a failure.
    ScopedEnv env{{"VESKTARN_ANTHROPIC_API_URL", std::nullopt},
                  {"VESKTARN_OPENAI_API_URL", ""},
                  {"VESKTARN_OPENROUTER_API_URL", std::nullopt},
                  {"VESKTARN_OPENCODE_SERVICE_URL", std::nullopt},
                  {"VESKTARN_ASSET_SERVER_URL", "http://127.0.0.1:4100"}};
    EXPECT_EQ(endpoint_overrides(), Json({{"assetServer", "http://127.0.0.1:4100"}}))
        << "an empty variable counts as not set";

    tarn::testing::CommandHarness harness;
    auto answer = harness.call("interface_endpoint_overrides");
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value, Json({{"assetServer", "http://127.0.0.1:4100"}}));
}

TEST(InterfaceEndpoints, AnswersAnEmptyObjectWithoutOverrides) {
    ScopedEnv env{{"VESKTARN_ANTHROPIC_API_URL", std::nullopt},
                  {"VESKTARN_OPENAI_API_URL", std::nullopt},
                  {"VESKTARN_OPENROUTER_API_URL", std::nullopt},
                  {"VESKTARN_OPENCODE_SERVICE_URL", std::nullopt},
                  {"VESKTARN_ASSET_SERVER_URL", std::nullopt}};
    // With nothing set the answer is an empty object, not null.
    EXPECT_EQ(endpoint_overrides(), Json::object());
}

} // namespace
} // namespace tarn::interface_endpoints
