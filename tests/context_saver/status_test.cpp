#include <gtest/gtest.h>

#include "context_saver/fixture.hpp"
#include "context_saver/stand_in_rtk.hpp"
#include "context_saver/storage.hpp"
#include "support/command_harness.hpp"
#include "support/files.hpp"

namespace tarn::testing {
namespace {

using ContextSaverStatusTest = ContextSaverTest;

// Writes a history database the stand-in program reads as these runs (input, output sizes).
void write_history(const std::filesystem::path& path, const std::string& runs) {
    write_file(path, runs);
}

TEST_F(ContextSaverStatusTest, WithoutTheProgramNothingIsReadOrWritten) {
    const auto status = manager_.get_status(false);

    EXPECT_EQ(json::write(status).dump(),
              R"({"supported":true,"installed":false,"installed_version":null,)"
              R"("latest_version":null,"update_available":false,"stats":null,"error":null})");
    EXPECT_FALSE(std::filesystem::exists(dir() / "totals.json"));
    // Without a refresh no release lookup may go out.
    EXPECT_TRUE(releases_.requests().empty());
}

TEST_F(ContextSaverStatusTest, TotalsAreRebuiltFromEveryReadableHistory) {
    install_by_hand("1.0.0");
    write_history(dir() / "history.db", "100 80\n");
    write_history(dir() / "histories" / "chat-a.db", "60 40\n40 30\n");
    write_history(dir() / "histories" / "broken.db", "broken\n");
    write_history(dir() / "histories" / "a.DB", "1000 0\n");
    write_history(dir() / "histories" / "b.db.bak", "1000 0\n");
    std::filesystem::create_directories(dir() / "histories" / "c.db");
    write_file(dir() / "totals.json", R"({"total_commands":1})");

    const auto status = manager_.get_status(false);

    ASSERT_TRUE(status.stats);
    // history.db gives 1 run of 100 and 80, chat-a.db 2 runs of 100 and 70 together: 3 runs, 200
    // in, 150 out, 50 saved, 25 percent.
    EXPECT_EQ(json::write(*status.stats).dump(),
              R"({"total_commands":3,"total_input_tokens":200,"total_output_tokens":150,)"
              R"("total_saved_tokens":50,"avg_savings_pct":25.0})");
    EXPECT_EQ(read_file(dir() / "totals.json"),
              "{\n  \"total_commands\": 3,\n  \"total_input_tokens\": 200,\n  "
              "\"total_output_tokens\": 150,\n  \"total_saved_tokens\": 50,\n  "
              "\"avg_savings_pct\": 25.0\n}");

    write_history(dir() / "history.db", "100000 0\n");
    EXPECT_EQ(manager_.get_status(false).stats->total_commands, 3u);
}

TEST_F(ContextSaverStatusTest, ZeroTotalsAreNoStats) {
    install_by_hand("1.0.0");
    EXPECT_EQ(manager_.get_status(false).stats, std::nullopt);
    // The zero totals are written though not reported. The position is 4 because a brace, a
    // newline and two spaces come before the key.
    EXPECT_EQ(read_file(dir() / "totals.json").find("\"total_commands\": 0"), 4u);

    write_file(dir() / "totals.json",
               R"({"total_commands":0,"total_input_tokens":0,"total_output_tokens":0,)"
               R"("total_saved_tokens":0,"avg_savings_pct":5})");
    EXPECT_EQ(manager_.get_status(false).stats, std::nullopt);
}

TEST_F(ContextSaverStatusTest, RefreshLooksUpTheLatestVersion) {
    write_stand_in_rtk(binary());
    publish("v2.0.0", release_archive("2.0.0"));

    const auto status = manager_.get_status(true);
    EXPECT_TRUE(status.installed);
    // The script alone gives the manager no version, and an unknown version counts as one that can
    // be updated.
    EXPECT_EQ(status.installed_version, std::nullopt);
    EXPECT_EQ(status.latest_version, "2.0.0");
    EXPECT_TRUE(status.update_available);

    install_by_hand("2.0.0");
    EXPECT_FALSE(manager_.get_status(true).update_available);

    releases_.fail_with(503);
    const auto offline = manager_.get_status(true);
    EXPECT_EQ(offline.installed_version, "2.0.0");
    // A failed lookup leaves the installed version in the answer and puts the failure in error.
    EXPECT_EQ(offline.latest_version, std::nullopt);
    EXPECT_EQ(offline.error->rfind("Failed to check Context Saver releases: HTTP status 503", 0),
              0u);
}

TEST(ContextSaverCommandsTest, StatusAndInstallAreRegisteredCommands) {
    CommandHarness harness;
    FakeGithubReleases releases;
    releases.fail_with(404);
    ScopedEnv env{{"VESKTARN_GITHUB_API_URL", releases.api_url()}};
    TempDir dir;
    harness.app().manage(std::make_shared<context_saver::ContextSaverManager>(
        context_saver::ContextSaverSettings{dir / "context-saver"}));

    auto status = harness.call("context_saver_get_status", Json{{"refreshLatest", nullptr}});
    ASSERT_TRUE(status.ok) << status.value.dump();
    EXPECT_EQ(status.value["installed"], false);
    // A lookup would fail here with 404, so a null error shows that a null refreshLatest asks for
    // none.
    EXPECT_EQ(status.value["error"], nullptr);

    auto refreshed = harness.call("context_saver_get_status", Json{{"refreshLatest", true}});
    ASSERT_TRUE(refreshed.ok);
    EXPECT_EQ(refreshed.value["error"].get<std::string>().rfind(
                  "Failed to check Context Saver releases: ", 0),
              0u);

    auto installed = harness.call("context_saver_install_or_update");
    ASSERT_FALSE(installed.ok);
    EXPECT_EQ(
        installed.value.get<std::string>().rfind("Failed to check Context Saver releases: ", 0),
        0u);

    auto wrong = harness.call("context_saver_get_status", Json{{"refreshLatest", "yes"}});
    EXPECT_FALSE(wrong.ok);
}

} // namespace
} // namespace tarn::testing
