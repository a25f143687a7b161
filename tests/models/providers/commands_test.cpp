#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "app/commands/table.hpp"
#include "provider_fixture.hpp"
#include "database/write_gate/sync_runtime.hpp"

namespace tarn::models::providers::testing {
namespace {

using database::write_gate::SyncRuntimeState;

class ProviderCommands : public ProviderTest {
protected:
    void SetUp() override {
        ProviderTest::SetUp();
        if (!IsSkipped()) {
            harness().app().manage(sync_runtime_);
        }
    }

    tarn::testing::CommandAnswer call(const std::string& command, const Json& payload) {
        return harness().call(registry_, command, payload);
    }

    void set_write_pause(bool active) {
        harness().app().runtime().block_on(sync_runtime_->set_write_pause(active));
    }

    commands::Registry registry_ = app::commands::build_command_registry();
    std::shared_ptr<SyncRuntimeState> sync_runtime_ = std::make_shared<SyncRuntimeState>();
};

TEST_F(ProviderCommands, ConfigureCreatesUpdatesAndDeletesThroughTheRegistry) {
    auto created = call("app_configure_provider", {{"input",
                                                    {{"action", "create"},
                                                     {"provider_id", "p"},
                                                     {"type", "anthropic"},
                                                     {"api_key", "sk-ant-registry-1"}}}});
    ASSERT_TRUE(created.ok) << created.value.dump();
    EXPECT_EQ(created.value["api_key_preview"], "sk-a****ry-1");
    EXPECT_EQ(stored_key("p"), "sk-ant-registry-1");

    auto updated = call("app_configure_provider",
                        {{"input", {{"action", "update"}, {"provider_id", "p"}, {"name", "N"}}}});
    ASSERT_TRUE(updated.ok) << updated.value.dump();
    EXPECT_EQ(updated.value["name"], "N");

    auto deleted =
        call("app_configure_provider", {{"input", {{"action", "delete"}, {"provider_id", "p"}}}});
    ASSERT_TRUE(deleted.ok) << deleted.value.dump();
    EXPECT_EQ(deleted.value, (Json{{"deleted", true}, {"id", "p"}, {"name", "N"}}));
    EXPECT_EQ(count("providers"), 0);
    EXPECT_EQ(stored_key("p"), std::nullopt);
    EXPECT_EQ(sync_runtime_->active_writers(), 0u);
}

TEST_F(ProviderCommands, BadInputAnswersTheErrorWritesNothingAndReleasesTheGate) {
    struct Case {
        Json payload;
        std::string error;
    };
    const Case cases[] = {
        {Json::object(), "invalid args `input` for command `app_configure_provider`: command "
                         "app_configure_provider missing required key input"},
        {{{"input", nullptr}}, "action is required"},
        {{{"input", {{"action", "create"}, {"type", "openai"}, {"api_key", ""}}}},
         "api_key is required for this provider type"},
        {{{"input", {{"action", "create"}, {"type", "ollama"}, {"base_url", "/"}}}},
         "base_url is required"},
    };
    for (const auto& [payload, error] : cases) {
        SCOPED_TRACE(payload.dump());
        auto answer = call("app_configure_provider", payload);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.value, Json(error));
        EXPECT_EQ(sync_runtime_->active_writers(), 0u);
    }
    EXPECT_EQ(count("providers"), 0);
    // The gate was released each time: a pause can begin at once.
    set_write_pause(true);
    set_write_pause(false);
}

TEST_F(ProviderCommands, ConfigureWaitsForAWritePauseToEnd) {
    set_write_pause(true);
    auto answer = std::async(std::launch::async, [this] {
        return call(
            "app_configure_provider",
            {{"input", {{"action", "create"}, {"provider_id", "paused"}, {"type", "ollama"}}}});
    });
    // While the pause holds, the call neither answers nor writes.
    for (int look = 0; look < 20; ++look) {
        ASSERT_EQ(answer.wait_for(std::chrono::milliseconds(10)), std::future_status::timeout);
        ASSERT_EQ(count("providers"), 0);
    }
    set_write_pause(false);
    auto created = answer.get();
    ASSERT_TRUE(created.ok) << created.value.dump();
    EXPECT_EQ(created.value["id"], "paused");
    EXPECT_EQ(count("providers"), 1);
    EXPECT_EQ(sync_runtime_->active_writers(), 0u);
}

TEST_F(ProviderCommands, ListingNeedsNoArguments) {
    auto answer = call("app_list_providers", Json::object());
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_EQ(answer.value, Json::array());
}

} // namespace
} // namespace tarn::models::providers::testing
