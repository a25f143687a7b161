#include "app_test.hpp"
#include "support/deep_json.hpp"

namespace tarn::e2e {
namespace {

using DeepInputTest = AppTest;

// Posts a message whose payload nests `args[0]` arrays, built in the page, and returns the
// envelope.
constexpr const char* kPostDeep =
    "const depth = args[0];"
    "const text = '{\"cmd\":\"app_configure_provider\",\"payload\":' + '['.repeat(depth) +"
    "    ']'.repeat(depth) + '}';"
    "return JSON.parse(await window.webkit.messageHandlers.tarn.postMessage(text)"
    "    .catch((error) => error.message));";

TEST_F(DeepInputTest, DeeplyNestedMessagesAreRefusedAndTheAppGoesOn) {
    for (const std::size_t depth : testing::kHostileDepths) {
        EXPECT_EQ(run(kPostDeep, Json::array({depth})),
                  resolved(Json{{"ok", false},
                                {"e", "Invalid IPC message: JSON nested deeper than 512 levels"}}))
            << depth;
    }
    EXPECT_EQ(invoke("app_get_host_platform"), resolved("linux"));
}

} // namespace
} // namespace tarn::e2e
