/*
 * Checks that the test settings given through environment variables come back as a JSON object
 * holding only those that are set and usable. The same object is read from test_overrides and from
 * the command interface_test_overrides. Each test first clears the known variables through
 * no_overrides_but, so nothing inherited from the shell gets in.
 */
#include <gtest/gtest.h>

#include "app/test_overrides.hpp"
#include "support/command_harness.hpp"
#include "support/scoped_env.hpp"

namespace tarn::app {
namespace {

using tarn::testing::ScopedEnv;

// Every override variable removed but those in `set`.
ScopedEnv::Changes no_overrides_but(ScopedEnv::Changes set) {
    ScopedEnv::Changes variables;
    // Walks the application's own table, so an endpoint added there is cleared here as well.
    for (const auto& endpoint : kEndpointVariables) {
        variables.emplace_back(std::string(endpoint.variable), std::nullopt);
    }
    variables.emplace_back(std::string(kModelStallLimitVariable), std::nullopt);
    variables.emplace_back(std::string(kChatContainerAgentVariable), std::nullopt);
    for (auto& variable : set) {
        // The removal entry goes before the value is added, so that each name appears once in the
        // list and the order of changes does not matter.
        std::erase_if(variables, [&](const auto& v) { return v.first == variable.first; });
        variables.push_back(std::move(variable));
    }
    return variables;
}

TEST(InterfaceTestOverrides, AnswersOnlyWhatATestSet) {
    ScopedEnv env(no_overrides_but({{"VESKTARN_OPENAI_API_URL", ""},
                                    {"VESKTARN_ASSET_SERVER_URL", "http://127.0.0.1:4100"},
                                    {"VESKTARN_MODEL_STALL_LIMIT_MS", "1500"},
                                    {"VESKTARN_CHAT_CONTAINER_AGENT", "agent-1"}}));
    // The limit is expected as a JSON number although the variable holds text.
    const Json expected = {{"assetServer", "http://127.0.0.1:4100"},
                           {"modelStallLimitMs", 1500},
                           {"chatContainerAgentId", "agent-1"}};
    EXPECT_EQ(test_overrides(), expected) << "an empty variable counts as not set";

    tarn::testing::CommandHarness harness;
    auto answer = harness.call("interface_test_overrides");
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value, expected);
}

TEST(InterfaceTestOverrides, AnswersAnEmptyObjectWithoutOverrides) {
    ScopedEnv env(no_overrides_but({}));
    EXPECT_EQ(test_overrides(), Json::object());
}

TEST(InterfaceTestOverrides, LeavesOutAStallLimitThatIsNoPositiveWholeNumber) {
    // Zero, a negative number, a unit, a fraction and a number too large for 64 bits: each leaves
    // the key out instead of causing an error.
    for (const char* limit : {"0", "-5", "2s", "1.5", "99999999999999999999"}) {
        ScopedEnv env(no_overrides_but({{"VESKTARN_MODEL_STALL_LIMIT_MS", limit}}));
        EXPECT_EQ(test_overrides(), Json::object()) << limit;
    }
}

} // namespace
} // namespace tarn::app
