#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "local_ai/local_ai_home.hpp"
#include "local_ai/startup.hpp"
#include "platform/shell/platform_paths.hpp"
#include "platform/sqlite/connection.hpp"
#include "platform/sqlite/values.hpp"
#include "support/files.hpp"
#include "support/process.hpp"

namespace tarn::testing {
namespace {

namespace sqlite = platform::sqlite;
using local_ai::LocalAIProviderType;

class Autostart : public ::testing::Test {
protected:
    LocalAiHome home_;

    sqlite::Connection database() {
        auto path = platform::shell::app_database_path(home_.harness().app().paths());
        auto connection = sqlite::Connection::open(*path, {});
        EXPECT_TRUE(connection) << connection.error();
        return std::move(*connection);
    }
    void saved_wish(const Json& desired, const Json& autostart) {
        auto connection = database();
        ASSERT_TRUE(
            sqlite::run_bound(connection,
                              "CREATE TABLE IF NOT EXISTS managed_services (id TEXT PRIMARY "
                              "KEY, desired_state TEXT, autostart INTEGER)",
                              {}));
        ASSERT_TRUE(sqlite::run_bound(connection, "DELETE FROM managed_services", {}));
        ASSERT_TRUE(sqlite::run_bound(
            connection, "INSERT INTO managed_services VALUES ('local-ai-llamacpp', ?1, ?2)",
            {desired, autostart}));
    }
    bool decision() {
        auto decided = local_ai::should_start_managed_local_ai_on_app_start(
            home_.harness().app(), LocalAIProviderType::Llamacpp);
        EXPECT_TRUE(decided) << decided.error();
        return decided.value_or(false);
    }
};

TEST_F(Autostart, TheSavedWishDecidesWithAutostartFirst) {
    EXPECT_TRUE(decision()); // no table yet
    const std::vector<std::tuple<Json, Json, bool>> rows{
        {"running", 0, false}, {"stopped", 1, false}, {"running", nullptr, true},
        {"Running", 1, false}, {nullptr, 1, true},    {"running", 1, true}};
    for (const auto& [desired, autostart, start] : rows) {
        saved_wish(desired, autostart);
        EXPECT_EQ(decision(), start) << desired << " " << autostart;
    }
    auto connection = database();
    ASSERT_TRUE(sqlite::run_bound(connection, "DELETE FROM managed_services", {}));
    EXPECT_TRUE(decision()); // no row
}

TEST_F(Autostart, ARestartedAppBringsItsServerBackWhenTheUserLeftItRunning) {
    home_.releases().publish_llamacpp("b6123",
                                      archive_bytes(write_tar_gz, llamacpp_release_entries()));
    ASSERT_TRUE(home_.call("install_local_ai").ok);
    write_file(home_.models() / "tiny.gguf", "gguf");

    saved_wish("stopped", 1);
    local_ai::spawn_start_local_ai_service_on_app_start(home_.harness().app());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_FALSE(home_.recorded_pid("llamacpp.pid"));
    const auto log = read_file(home_.state() / "logs/local-ai.log");
    EXPECT_NE(log.find("[INFO] managed llamacpp startup skipped by saved service state"),
              std::string::npos);

    saved_wish("running", 1);
    local_ai::spawn_start_local_ai_service_on_app_start(home_.harness().app());
    std::optional<int> pid;
    for (int attempt = 0; attempt < 100 && !pid; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pid = home_.recorded_pid("llamacpp.pid");
    }
    ASSERT_TRUE(pid);
    Json status;
    for (int attempt = 0; attempt < 50; ++attempt) {
        status = home_.call("detect_local_ai").value;
        if (status["services"].size() == 1) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(status["services"][0]["models"], Json::array({"tiny.gguf"}));
    EXPECT_EQ(home_.call("stop_local_ai").value, nullptr);
    EXPECT_FALSE(process_alive(*pid));
}

} // namespace
} // namespace tarn::testing
