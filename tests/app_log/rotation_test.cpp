/*
 * Checks when the app log is moved aside, what happens to the older generation, and how the log
 * folder is chosen. The rotation cases build real files in a temporary folder, call rotate_if_due
 * on the log path and then look at both generations. The folder cases only compare paths.
 */
#include "app_log/log_dir.hpp"
#include "app_log/rotation.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace tarn::app_log {
namespace {

namespace fs = std::filesystem;
using tarn::testing::read_file;
using tarn::testing::TempDir;

void write_file(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

TEST(RotateIfDue, RotatesFromTenMebibytesAndReplacesOlderGeneration) {
    // The threshold is inclusive: 10 * 1024 * 1024 = 10485760 bytes rotates, one byte less stays.
    const struct {
        std::uintmax_t size;
        bool rotated;
    } cases[] = {
        {10'485'760, true},
        {10'485'761, true},
        {10'485'759, false},
        {0, false},
    };
    for (const auto& c : cases) {
        // A new folder for each case, so no generation is left over from the case before.
        TempDir dir;
        const auto log = dir.path() / "app.log";
        const auto older = dir.path() / "app.log.1";
        write_file(log, "");
        // Stretches the empty file to the wanted size without building ten mebibytes of content in
        // memory.
        fs::resize_file(log, c.size);
        write_file(older, "older generation\n");

        ASSERT_TRUE(rotate_if_due(log).has_value()) << c.size;

        if (c.rotated) {
            // Rotation leaves the log path free and creates no new file there. The older file has
            // exactly the size of the log, so it was replaced and not appended to.
            EXPECT_FALSE(fs::exists(log)) << c.size;
            EXPECT_EQ(fs::file_size(older), c.size);
        } else {
            EXPECT_EQ(fs::file_size(log), c.size);
            EXPECT_EQ(read_file(older), "older generation\n");
        }
    }
}

TEST(RotateIfDue, MissingLogIsNoError) {
    TempDir dir;
    EXPECT_TRUE(rotate_if_due(dir.path() / "app.log").has_value());
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(RotateIfDue, ReportsOlderGenerationThatCannotBeRemoved) {
    TempDir dir;
    const auto log = dir.path() / "app.log";
    write_file(log, "");
    fs::resize_file(log, kRotationThresholdBytes);
    // A folder with something in it cannot be removed like a file, so rotation has to stop before
    // it moves the log, which keeps its size.
    fs::create_directories(dir.path() / "app.log.1" / "inside");

    const auto rotated = rotate_if_due(log);
    ASSERT_FALSE(rotated.has_value());
    EXPECT_EQ(rotated.error(), "Failed to remove rotated app log: Is a directory");
    EXPECT_EQ(fs::file_size(log), kRotationThresholdBytes);
}

TEST(ChooseAppLogDir, FallsBackToConfigThenTemporaryFolder) {
    const auto temp = fs::temp_directory_path();
    // A given log folder is used as it is, while both fallbacks get a "logs" folder appended.
    const struct {
        std::optional<fs::path> log_dir;
        std::optional<fs::path> config_dir;
        fs::path expected;
    } cases[] = {
        {"/data/id/logs", "/config/id", "/data/id/logs"},
        {std::nullopt, "/config/id", "/config/id/logs"},
        {std::nullopt, std::nullopt, temp / "VeskTarn" / "logs"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(choose_app_log_dir(c.log_dir, c.config_dir), c.expected);
    }
}

} // namespace
} // namespace tarn::app_log
