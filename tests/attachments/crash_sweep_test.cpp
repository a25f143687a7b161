/*
 * Kills a process that stores one-megabyte attachments without pause and checks that
 * remove_unfinished_copies then leaves whole copies only. The killed process is this same test
 * binary, started again with TARN_TEST_SCENARIO naming the writer loop, and it works in the data
 * folder that the parent sets through XDG_DATA_HOME. The second test needs no process: it lays out
 * finished, cut, empty and linked folders by hand to pin which of them the sweep may touch.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "attachments/storage.hpp"
#include "attachments/store.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "support/scenario_child.hpp"
#include "support/temp_dir.hpp"

namespace tarn::attachments {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::size_t kCopySize = 1 << 20;

// Stores attachments of one megabyte each until it is killed.
const bool kWriterScenario = tarn::testing::register_scenario("attachments-store-forever", [] {
    const platform::shell::AppPaths paths("org.example.tarn");
    const std::string bytes(kCopySize, 'a');
    for (;;) {
        // A failed store ends the loop, so the parent's wait does not see the exit code of a
        // killed process.
        auto stored =
            store_attachment(paths, {"text", "upload", "notes.txt", "text/plain", {}, "{}"}, bytes);
        if (!stored) {
            return 1;
        }
    }
});

// Counts direct entries, files as well as folders. A missing folder counts as 0, which the first
// round needs because nothing has created the root yet.
std::size_t folder_count(const fs::path& folder) {
    return fs::exists(folder) ? static_cast<std::size_t>(std::distance(
                                    fs::directory_iterator(folder), fs::directory_iterator()))
                              : 0;
}

// A writer of attachments is killed at a random moment, again and again; after each start's
// sweep every attachment folder holds one whole stored copy and nothing else.
TEST(AttachmentCrashSweep, KilledWritesLeaveNothingAfterTheNextStart) {
    const tarn::testing::TempDir home("tarn-attachments-crash");
    const auto data = home.path() / "data";
    tarn::testing::ScopedEnv data_home{{"XDG_DATA_HOME", data.string()}};
    const platform::shell::AppPaths paths("org.example.tarn");
    const auto root = data / "org.example.tarn" / "attachments";
    // Copied after data_home is set, so that the child inherits the temporary data folder.
    auto environment = tarn::testing::current_environment();
    environment["TARN_TEST_SCENARIO"] = "attachments-store-forever";
    std::mt19937 random(std::random_device{}());
    std::size_t cut_writes = 0;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(fmt::format("round {}", round));
        const std::size_t before = folder_count(root);
        auto writer = tarn::testing::ChildProcess::spawn(
            {.argv = {"/proc/self/exe"}, .environment = environment, .log_file = std::nullopt});
        ASSERT_TRUE(writer) << writer.error();
        // Killed once it has stored a copy and begun the next; a loaded machine can take
        // seconds to start it.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        // With 3 folders before the round, the wait ends at 5. The writer stores one attachment at
        // a time, so a second new folder means that the first is complete.
        while (folder_count(root) <= before + 1 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_GT(folder_count(root), before + 1) << "the writer stored nothing in 60 s";
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(0, 5'000)(random)));
        ::kill(writer->pid(), SIGKILL);
        // SIGKILL is 9, so 137 is expected. Waiting here also ensures that nothing is still
        // writing while the folders are listed and swept.
        ASSERT_EQ(writer->wait_for_exit(10s), 128 + SIGKILL) << "the writer stopped on its own";
        for (const auto& folder : fs::directory_iterator(root)) {
            for (const auto& file : fs::directory_iterator(folder)) {
                // Adds 1 for a file under any name but the final one; a folder left empty by the
                // kill adds nothing.
                cut_writes += file.path().filename() != "notes.txt";
            }
        }

        remove_unfinished_copies(paths);

        for (const auto& folder : fs::directory_iterator(root)) {
            SCOPED_TRACE(folder.path().string());
            ASSERT_EQ(folder_count(folder.path()), 1u);
            EXPECT_EQ(fs::file_size(folder.path() / "notes.txt"), kCopySize);
        }
    }
    // Most kills cut a write short; the sweep is what cleared those.
    EXPECT_GT(cut_writes, 0u);
}

TEST(AttachmentCrashSweep, TheSweepKeepsStoredCopiesAndWhatIsNotATemporary) {
    const tarn::testing::TempDir home("tarn-attachments-sweep");
    tarn::testing::ScopedEnv data_home{{"XDG_DATA_HOME", (home.path() / "data").string()}};
    const platform::shell::AppPaths paths("org.example.tarn");
    const auto root = home.path() / "data" / "org.example.tarn" / "attachments";
    // The shape of a temporary name here: a dot, the final file name, a UUID and ".tmp".
    const std::string temporary = ".a.txt.0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9.tmp";
    tarn::testing::write_file(root / "att_kept" / "a.txt", "kept");
    tarn::testing::write_file(root / "att_kept" / temporary, "cut");
    tarn::testing::write_file(root / "att_cut" / temporary, "cut");
    fs::create_directories(root / "att_deleted");
    tarn::testing::write_file(home.path() / "elsewhere" / temporary, "outside");
    // The link leads to a folder holding a file with a temporary's name. The sweep must neither
    // follow the link nor remove it, or it would delete outside the attachments root.
    fs::create_directory_symlink(home.path() / "elsewhere", root / "att_link");

    remove_unfinished_copies(paths);

    EXPECT_EQ(folder_count(root / "att_kept"), 1u);
    EXPECT_EQ(tarn::testing::read_file(root / "att_kept" / "a.txt"), "kept");
    EXPECT_FALSE(fs::exists(root / "att_cut"));
    EXPECT_FALSE(fs::exists(root / "att_deleted"));
    EXPECT_TRUE(fs::is_symlink(root / "att_link"));
    EXPECT_EQ(tarn::testing::read_file(home.path() / "elsewhere" / temporary), "outside");
}

} // namespace
} // namespace tarn::attachments
