// A download or a bundle activation killed at a random moment: afterwards the partial file is a
// true prefix of the file and the next attempt finishes it, and a bundle is always whole.
#include <signal.h>

#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "models/bundles/activate.hpp"
#include "models/downloads/file_transfer.hpp"
#include "models/downloads/transfer_fixture.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "support/scenario_child.hpp"

namespace tarn::models::downloads {
namespace {

constexpr int kTrials = 20;

std::string required_env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Fetches KILL_URL into KILL_PART, saying "ready" first.
const bool download_registered = testing::register_scenario("download-until-done", [] {
    platform::runtime::Runtime runtime(1, 1);
    platform::http::Client client;
    ResumableDownload download;
    download.url = required_env("KILL_URL");
    download.part_path = required_env("KILL_PART");
    download.resume_offset = partial_length(download.part_path);
    download.expected_size = std::stoull(required_env("KILL_SIZE"));
    download.limits.timeout = std::chrono::milliseconds(0);
    download.on_progress = [](std::uint64_t) {};
    std::printf("ready\n");
    std::fflush(stdout);
    const auto moved = runtime.block_on(
        download_file_resumable(client, std::move(download), std::make_shared<JobSignals>()));
    return moved ? 0 : 1;
});

// Swaps KILL_STAGED into KILL_BUNDLE, saying "ready" first.
const bool activate_registered = testing::register_scenario("activate-bundle", [] {
    std::printf("ready\n");
    std::fflush(stdout);
    return bundles::activate_staged_bundle(required_env("KILL_STAGED"), required_env("KILL_BUNDLE"),
                                           "Semantic Search")
               ? 0
               : 1;
});

// Starts the scenario, waits for its "ready", lets it run `delay`, then kills it.
void kill_during(const std::string& scenario, testing::Environment extra,
                 std::chrono::microseconds delay) {
    auto environment = testing::current_environment();
    environment.merge(extra);
    environment["TARN_TEST_SCENARIO"] = scenario;
    auto child = testing::ChildProcess::spawn({.argv = {"/proc/self/exe"},
                                               .environment = environment,
                                               .log_file = std::nullopt,
                                               .captured_output = STDOUT_FILENO});
    ASSERT_TRUE(child) << child.error();
    // The test program's own banner may come first.
    bool ready = false;
    for (int line = 0; line < 5 && !ready; ++line) {
        ready = child->read_line(std::chrono::seconds(30)).value_or("") == "ready";
    }
    ASSERT_TRUE(ready);
    std::this_thread::sleep_for(delay);
    ::kill(child->pid(), SIGKILL);
    child->wait_for_exit(std::chrono::seconds(10));
}

TEST(KilledDownload, ThePartialFileIsAlwaysAPrefixAndTheNextAttemptFinishesIt) {
    testing::DownloadFixture fixture;
    const std::string content = testing::numbered_bytes(8 * 1024 * 1024);
    fixture.hub.put("acme/big", "model.gguf", {.content = content, .etag = "\"v1\""});
    fixture.hub.pace(64 * 1024, std::chrono::milliseconds(3));
    const auto part = fixture.home / "model.part";
    const std::string url = fixture.hub.url() + "/acme/big/resolve/main/model.gguf";
    std::mt19937 random(7);

    for (int trial = 0; trial < kTrials; ++trial) {
        kill_during("download-until-done",
                    {{"KILL_URL", url},
                     {"KILL_PART", part.string()},
                     {"KILL_SIZE", std::to_string(content.size())}},
                    std::chrono::microseconds(random() % 150'000));
        const std::string kept = testing::read_file(part);
        ASSERT_LE(kept.size(), content.size()) << "trial " << trial;
        ASSERT_EQ(kept, content.substr(0, kept.size())) << "trial " << trial;
    }

    fixture.hub.pace(0, std::chrono::milliseconds(0));
    platform::runtime::Runtime runtime(1, 1);
    platform::http::Client client;
    ResumableDownload download;
    download.url = url;
    download.part_path = part;
    download.resume_offset = partial_length(part);
    download.expected_size = content.size();
    download.on_progress = [](std::uint64_t) {};
    const auto moved = runtime.block_on(
        download_file_resumable(client, std::move(download), std::make_shared<JobSignals>()));
    ASSERT_TRUE(moved) << moved.error().message;
    EXPECT_EQ(testing::read_file(part), content);
}

// Every file of a bundle, "v{n}" in each, so a mixed or partial bundle shows.
void write_bundle(const std::filesystem::path& dir, int version) {
    for (int index = 0; index < 50; ++index) {
        testing::write_file(dir / ("f" + std::to_string(index)), "v" + std::to_string(version));
    }
}

// The one version every file of the folder holds; -1 when they differ or some are missing.
int whole_version(const std::filesystem::path& dir) {
    std::optional<std::string> seen;
    for (int index = 0; index < 50; ++index) {
        const auto path = dir / ("f" + std::to_string(index));
        if (!std::filesystem::exists(path)) {
            return -1;
        }
        const std::string text = testing::read_file(path);
        if (seen && *seen != text) {
            return -1;
        }
        seen = text;
    }
    return std::stoi(seen->substr(1));
}

TEST(KilledActivation, TheBundleIsAlwaysWholeAndTheOldOneIsKeptUntilTheSwap) {
    testing::TempDir dir("tarn-activation");
    const auto bundle = dir / "semantic-search/bundle";
    write_bundle(bundle, 0);
    int previous = 0;
    std::mt19937 random(11);

    for (int trial = 1; trial <= kTrials; ++trial) {
        const auto staged = dir / ("staged-" + std::to_string(trial));
        write_bundle(staged, trial);
        kill_during("activate-bundle",
                    {{"KILL_STAGED", staged.string()}, {"KILL_BUNDLE", bundle.string()}},
                    std::chrono::microseconds(random() % 3000));
        if (std::filesystem::exists(bundle)) {
            const int version = whole_version(bundle);
            ASSERT_TRUE(version == previous || version == trial)
                << "trial " << trial << ": a mixed or partial bundle (" << version << ")";
            previous = version;
            continue;
        }
        // Killed between the two renames: the previous bundle waits under its backup name.
        // Backups that a kill left half removed after an earlier swap lie beside it.
        bool backup_whole = false;
        for (const auto& entry : std::filesystem::directory_iterator(bundle.parent_path())) {
            if (entry.path().filename().string().starts_with("bundle.backup-") &&
                whole_version(entry.path()) == previous) {
                backup_whole = true;
                std::filesystem::rename(entry.path(), bundle);
                break;
            }
        }
        ASSERT_TRUE(backup_whole) << "trial " << trial << ": no bundle and no whole backup";
    }
}

} // namespace
} // namespace tarn::models::downloads
