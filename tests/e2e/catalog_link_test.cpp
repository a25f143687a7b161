#include "chat_app_test.hpp"
#include "support/process.hpp"

namespace tarn::e2e {
namespace {

using CatalogLink = ChatAppTest;

// A later launch with a catalogue entry link brings the running window to the extensions
// catalogue.
TEST_F(CatalogLink, ALaunchWithACatalogueLinkOpensTheExtensionsCatalogue) {
    ASSERT_EQ(evaluate("return document.querySelector('.extensions-screen');"), Json());

    auto second = testing::ChildProcess::spawn(
        {.argv = {TARN_APP_BINARY, "vesktarn://extensions/catalog/notes-helper"},
         .environment = session().environment(),
         .log_file = session().desktop().logs_dir() / "second-launch.log"});
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->wait_for_exit(30s), 0) << "the second launch hands over and exits";

    chat().wait_for("[...document.querySelectorAll('.extensions-screen__tabs button')]"
                    ".find((b) => b.innerText.trim() === 'Discover')"
                    "?.getAttribute('aria-pressed') === 'true'");
}

} // namespace
} // namespace tarn::e2e
