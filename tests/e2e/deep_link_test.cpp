#include "app_test.hpp"
#include "support/process.hpp"

namespace tarn::e2e {
namespace {

using DeepLinkTest = AppTest;

TEST_F(DeepLinkTest, SecondLaunchHandsItsLinkToThePage) {
    EXPECT_EQ(invoke("plugin:deep-link|get_current"), resolved(nullptr))
        << "this launch had no link";

    const auto registered = run(R"JS(
        const ipc = window.__TARN_IPC__;
        window.__e2eLinks = [];
        await ipc.invoke('plugin:event|listen', {
          event: 'deep-link://new-url', target: { kind: 'Any' },
          handler: ipc.transformCallback((event) => window.__e2eLinks.push(event.payload)),
        });
        return true;
    )JS");
    ASSERT_EQ(registered, resolved(true));

    auto second = testing::ChildProcess::spawn(
        {.argv = {TARN_APP_BINARY, "vesktarn://auth/callback?code=abc", "--not-a-link"},
         .environment = session().environment(),
         .log_file = session().desktop().logs_dir() / "second-launch.log"});
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->wait_for_exit(30s), 0) << "the second launch hands over and exits";

    ASSERT_TRUE(session().wait_until("window.__e2eLinks.length === 1", 10s));
    EXPECT_EQ(evaluate("return window.__e2eLinks;"),
              Json::parse(R"([["vesktarn://auth/callback?code=abc"]])"));
    EXPECT_EQ(invoke("plugin:deep-link|get_current"),
              resolved(Json::parse(R"(["vesktarn://auth/callback?code=abc"])")));
}

} // namespace
} // namespace tarn::e2e
