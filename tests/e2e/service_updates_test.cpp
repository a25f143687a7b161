// The service update notice: the maker's asset host (a loopback server) publishes which managed
// services have newer versions; the window offers their updates once one is installed.
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "chat_app_test.hpp"
#include "fakes/http_server.hpp"
#include "support/egress_proxy_image.hpp"
#include "support/eventually.hpp"
#include "support/runtime_releases.hpp"
#include "support/scoped_env.hpp"
#include "support/web_images.hpp"

namespace tarn::e2e {
namespace {

constexpr const char* kNotice = "[aria-label=\"Service updates\"]";

class ServiceUpdatesTest : public ChatAppTest {
protected:
    ServiceUpdatesTest() {
        assets_.route("/app/latest/service-updates.json",
                      [this](const testing::HttpRequestSeen& request, testing::HttpReply& reply) {
                          std::lock_guard lock(mutex_);
                          accepts_.push_back(request.header("Accept").value_or(""));
                          reply.send(200, notice_, {{"Content-Type", "application/json"}});
                      });
    }

    void publish_notice(std::string notice) {
        std::lock_guard lock(mutex_);
        notice_ = std::move(notice);
    }

    std::size_t fetches() {
        std::lock_guard lock(mutex_);
        return accepts_.size();
    }

    // Reloads the main screen and waits until it has fetched the notice and had a moment to show
    // it.
    void reopen_main_screen() {
        const std::size_t before = fetches();
        reload();
        chat().wait_for_main_screen();
        ASSERT_TRUE(testing::eventually([&] { return fetches() > before; }, 30s));
        std::this_thread::sleep_for(2s);
    }

    std::mutex mutex_;
    std::string notice_ = "{}";
    std::vector<std::string> accepts_;
    testing::LoopbackHttpServer assets_;
    testing::RuntimeReleases releases_;
    testing::ScopedEnv overrides_{{"VESKTARN_ASSET_SERVER_URL", assets_.url("")},
                                  {"VESKTARN_GITHUB_API_URL", releases_.api_url()},
                                  {"VESKTARN_GITHUB_URL", releases_.web_url()}};
};

TEST_F(ServiceUpdatesTest, AnInstalledManagedServiceIsOfferedItsUpdateUntilTheNoticeIsDismissed) {
    releases_.publish_llamacpp(
        "b6123",
        testing::archive_bytes(testing::write_tar_gz, testing::llamacpp_release_entries()));
    publish_notice(R"({"revision": 4, "note": "Faster local models.",
                       "services": [{"service_id": "Local_AI", "latest_version": "b6200"}]})");
    chat().click_in(".main-header", "Settings");
    chat().click_in("[aria-label='Local AI']", "Install");
    chat().wait_for("document.querySelector('[aria-label=\"Local AI\"] "
                    "[data-field=runtime-state]')?.textContent === 'Stopped'");

    reopen_main_screen();
    chat().wait_for(fmt::format("document.querySelector('{}')?.innerText.includes('Faster local "
                                "models.')",
                                kNotice));
    const std::string notice_text =
        evaluate(fmt::format("return document.querySelector('{}').innerText;", kNotice));
    EXPECT_NE(notice_text.find("Local AI"), std::string::npos) << notice_text;
    EXPECT_NE(notice_text.find("b6200"), std::string::npos) << notice_text;
    {
        std::lock_guard lock(mutex_);
        ASSERT_FALSE(accepts_.empty());
        EXPECT_EQ(accepts_.back(), "application/json");
    }

    releases_.publish_llamacpp(
        "b6200",
        testing::archive_bytes(testing::write_tar_gz, testing::llamacpp_release_entries()));
    chat().click_in(kNotice, "Update");
    chat().wait_for(fmt::format("(() => {{ const line = document.querySelector('{} [role=status]');"
                                " return line && line.innerText !== 'Updating'; }})()",
                                kNotice));

    chat().click_in(kNotice, "Dismiss");
    EXPECT_EQ(
        evaluate("return localStorage.getItem('vesk-tarn.service-updates.dismissed-revision');"),
        "4");
    reopen_main_screen();
    EXPECT_EQ(evaluate(fmt::format("return document.querySelector('{}') === null;", kNotice)), true)
        << "the dismissed revision stays hidden";
}

// A fresh installation already has the network proxy and Web Search, both able to update.
TEST_F(ServiceUpdatesTest, ANoticeWithoutServicesConcernsEveryInstalledOneAndOthersNone) {
    // Each counts as installed when its image is there.
    testing::provide_proxy_image();
    testing::provide_web_search_image();
    publish_notice(R"({"revision": 9})");
    reopen_main_screen();
    // The notice is read after the screen opens, and each service's row comes once its own
    // check has answered (the proxy's asks the container engine): wait for both rows.
    chat().wait_for(fmt::format("document.querySelectorAll('{} li').length >= 2", kNotice));
    const Json shown =
        evaluate(fmt::format("return [...document.querySelectorAll('{} li')].map((row) => "
                             "row.dataset.service);",
                             kNotice));
    EXPECT_EQ(unordered(shown), unordered(Json::parse(R"(["vuvaviz", "web-search"])"))) << shown;

    publish_notice(R"({"revision": 10, "services": [{"id": "no-such-service"}]})");
    reopen_main_screen();
    EXPECT_EQ(evaluate(fmt::format("return document.querySelector('{}') === null;", kNotice)), true)
        << evaluate(fmt::format("return document.querySelector('{}')?.innerText;", kNotice));
}

} // namespace
} // namespace tarn::e2e
