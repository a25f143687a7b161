/*
 * Checks how file changes made by a shell command are found, by listing the files before and after
 * it and comparing the two listings, and how such lists end up in the tool's result metadata. The
 * tests cover which folders are walked, which names are pruned unless the command mentions them,
 * and the limits on files walked and on keys reported.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "shell_sessions/snapshot.hpp"
#include "shell_sessions/tool_results.hpp"
#include "support/temp_dir.hpp"

namespace tarn::shell_sessions {
namespace {

namespace fs = std::filesystem;
using Keys = std::vector<std::string>;

void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Takes a snapshot, applies the change in-process and takes another; the command text is never
// run. The same text goes to both snapshots because it decides which pruned folders are walked,
// and differing coverage would show up as false changes.
Keys changed_by(const fs::path& cwd, const AccessRoots& roots, const std::string& command,
                const std::function<void()>& change) {
    auto before = collect_shell_file_change_snapshot_for_command(cwd, roots, command);
    EXPECT_TRUE(before);
    change();
    auto after = collect_shell_file_change_snapshot_for_command(cwd, roots, command);
    EXPECT_TRUE(after);
    return collect_changed_shell_snapshot_files(*before, *after);
}

TEST(FileChangeSnapshot, ListsCreatedChangedAndDeletedFiles) {
    tarn::testing::TempDir dir;
    const auto ws = fs::canonical(dir.path());
    write_file(ws / "keep.txt", "same");
    write_file(ws / "edit.txt", "short");
    write_file(ws / "gone.txt", "x");
    write_file(ws / "node_modules" / "dep.js", "x");
    const auto keys = changed_by(ws, {}, "npm install", [&] {
        write_file(ws / "sub" / "new.txt", "new");
        // The text grows from 5 to 11 bytes, so the edit shows in the file size even if both
        // writes get the same time stamp.
        write_file(ws / "edit.txt", "much longer");
        fs::remove(ws / "gone.txt");
        write_file(ws / "node_modules" / "dep.js", "changed");
    });
    // The edited dep.js is absent because "npm install" does not mention node_modules, and
    // keep.txt because it did not change.
    EXPECT_EQ(keys, (Keys{"edit.txt", "gone.txt", "sub/new.txt"}));
    // Naming the folder in the command brings it into the walk, so the deletion is now seen.
    const auto named = changed_by(ws, {}, "rm node_modules/dep.js",
                                  [&] { fs::remove(ws / "node_modules" / "dep.js"); });
    EXPECT_EQ(named, Keys{"node_modules/dep.js"});
}

TEST(FileChangeSnapshot, WalksOuterReadWriteRootsOnce) {
    tarn::testing::TempDir dir;
    const auto top = fs::canonical(dir.path());
    const auto ws = top / "w";
    const auto extra = top / "extra";
    write_file(ws / "a" / "f.txt", "x");
    write_file(extra / "e.txt", "x");
    write_file(top / "ro" / "r.txt", "x");
    // The workspace is covered twice, first through its subfolder; the others are an outer
    // writable root, a read-only one and one that does not exist.
    const AccessRoots roots = {{(ws / "a").string(), true},
                               {ws.string(), true},
                               {extra.string(), true},
                               {(top / "ro").string(), false},
                               {(top / "missing").string(), true}};
    auto snapshot = collect_shell_file_change_snapshot_with_includes(ws, roots, {});
    ASSERT_TRUE(snapshot);
    Keys keys;
    for (const auto& [key, entry] : *snapshot) {
        keys.push_back(key);
    }
    // The file in the workspace appears once under a relative key, the outer one under its
    // absolute path. The read-only root adds nothing, and the missing one does not make the
    // snapshot fail.
    EXPECT_EQ(keys, (Keys{(extra / "e.txt").string(), "a/f.txt"}));
}

TEST(FileChangeSnapshot, IncludesPrunedNamesTheCommandMentions) {
    // Names match without regard to case and come back in lower case, and a folder counts as
    // mentioned when it is part of a longer path.
    EXPECT_EQ(shell_snapshot_included_pruned_dirs("git -C .GIT log; ls node_modules/x"),
              (std::set<std::string>{".git", "node_modules"}));
    EXPECT_TRUE(shell_snapshot_included_pruned_dirs("npm install").empty());
}

TEST(FileChangeSnapshot, CapsTheListAtTwoHundredSortedKeys) {
    FileSnapshot before;
    FileSnapshot after;
    for (int i = 0; i < 250; ++i) {
        // Zero padding makes text order equal number order: of f000 to f249, the first 200 keys
        // end at f199.
        after[fmt::format("f{:03}", i)] = {1, 1};
    }
    const auto keys = collect_changed_shell_snapshot_files(before, after);
    ASSERT_EQ(keys.size(), 200u);
    EXPECT_EQ(keys.front(), "f000");
    EXPECT_EQ(keys.back(), "f199");
}

// A workspace holding more files than a listing may hold is not tracked: the walk gives up.
TEST(FileChangeSnapshot, GivesUpPastItsFileLimit) {
    tarn::testing::TempDir dir;
    const auto ws = fs::canonical(dir.path());
    // The inclusive bound creates one file more than the limit. They are spread over 500 folders,
    // each made when its number first comes up, during the first 500 rounds.
    for (std::size_t at = 0; at <= kSnapshotFilesLimit; ++at) {
        const auto folder = ws / std::to_string(at % 500);
        if (at < 500) {
            fs::create_directory(folder);
        }
        std::ofstream(folder / std::to_string(at));
    }
    const auto taken = collect_shell_file_change_snapshot_for_command(ws, {}, "touch x");
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error(), "More than 100000 files to compare");
}

TEST(ShellToolResults, BuildResultsAndMetadata) {
    const auto result = shell_session_result_to_tool_result({"(no output)", "/home/u", true});
    EXPECT_EQ(json::write(result).dump(),
              R"({"success":true,"output":"(no output)\n__VESKTARN_CWD__=/home/u\n"})");
    const Json optimized = {{"optimized", true}, {"optimized_commands", 1}};
    EXPECT_EQ(tool_result_metadata(std::nullopt, std::nullopt), std::nullopt);
    // An empty change list counts as no list, and a report with optimized false is left out, so no
    // metadata object is made at all.
    EXPECT_EQ(tool_result_metadata(Keys{}, Json{{"optimized", false}}), std::nullopt);
    EXPECT_EQ(tool_result_metadata(std::nullopt, optimized)->dump(),
              R"({"context_saver":{"optimized":true,"optimized_commands":1}})");
    EXPECT_EQ(
        tool_result_metadata(Keys{"a", "b"}, optimized)->dump(),
        R"({"changed_files":["a","b"],"context_saver":{"optimized":true,"optimized_commands":1}})");
}

} // namespace
} // namespace tarn::shell_sessions
