/*
 * Builds small folder trees in temporary directories, scans them with scan_task_snapshot and
 * compares the keys of the result with the relative paths that should survive. The cases turn on
 * what the walk leaves out: special entries, links below the root, excluded paths, folders it may
 * not read. Each test owns its TempDir, so no tree leaks into another test.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <set>

#include "jobs/folder_triggers/folder_tree.hpp"
#include "jobs/folder_triggers/snapshot.hpp"
#include "support/temp_dir.hpp"

namespace tarn::jobs::folder_triggers {
namespace {

namespace fs = std::filesystem;
using jobs::testing::task_on;
using jobs::testing::write_file;

std::set<std::string> keys(const FolderSnapshot& snapshot) {
    std::set<std::string> out;
    for (const auto& [key, entry] : snapshot) {
        out.insert(key);
    }
    return out;
}

TEST(ScanTaskSnapshot, ListsMatchingRegularFilesOnly) {
    tarn::testing::TempDir dir;
    const auto root = dir.path();
    write_file(root, "build", "root file named build");
    write_file(root, "src/main.cpp", "int main;");
    write_file(root, "src/.git/HEAD");
    write_file(root, "a/node_modules/b/c.js");
    write_file(root, "deep/x/dist/out.js");
    write_file(root, "x/build/obj.o");
    write_file(root, "notes.tmp");
    fs::create_directories(root / "outside");
    write_file(root / "outside", "secret.txt");
    fs::create_symlink(root / "src/main.cpp", root / "link.cpp");
    fs::create_directory_symlink(root / "outside", root / "linked-folder");
    // This link points back at the root, so a walk that followed folder links would go round in
    // circles.
    fs::create_directory_symlink(root, root / "src/loop");
    // A pipe matches no exclude pattern and must drop out because it is not a regular file.
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);

    auto task = task_on(root);
    // Only the real `outside` folder is excluded by pattern. If the walk followed `linked-folder`,
    // the key `linked-folder/secret.txt` would appear and fail the comparison below.
    task.trigger.exclude = std::vector<std::string>{"*.tmp", "outside/**"};
    const auto snapshot = scan_task_snapshot(root, task);
    // The root file `build` stays while `x/build/obj.o` goes, so the name is skipped for folders
    // but not for files.
    EXPECT_EQ(keys(snapshot), (std::set<std::string>{"build", "src/main.cpp"}));
    const auto& entry = snapshot.at("src/main.cpp");
    // `int main;` is nine characters.
    EXPECT_EQ(entry.size_bytes, 9U);
    EXPECT_EQ(entry.file_type, "cpp");
    ASSERT_TRUE(entry.modified_at);
    EXPECT_TRUE(std::regex_match(*entry.modified_at,
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
        << *entry.modified_at;
    EXPECT_FALSE(snapshot.at("build").file_type);
}

TEST(ScanTaskSnapshot, FollowsARootThatIsALink) {
    tarn::testing::TempDir dir;
    write_file(dir.path() / "real", "a.txt");
    fs::create_directory_symlink(dir.path() / "real", dir.path() / "alias");
    EXPECT_EQ(keys(scan_task_snapshot(dir.path() / "alias", task_on(dir.path() / "alias"))),
              (std::set<std::string>{"a.txt"}));
}

TEST(ScanTaskSnapshot, AMissingRootIsEmptyAndAnEmptyIncludeMatchesNothing) {
    tarn::testing::TempDir dir;
    write_file(dir.path(), "a.txt");
    // The task's own folder exists and holds a file, yet the result is empty: the root argument
    // decides what is walked.
    EXPECT_TRUE(scan_task_snapshot(dir.path() / "missing", task_on(dir.path())).empty());
    auto task = task_on(dir.path());
    task.trigger.include = {};
    EXPECT_TRUE(scan_task_snapshot(dir.path(), task).empty());
}

TEST(ScanTaskSnapshot, SkipsWhatItCannotRead) {
    // Permission bits do not stop root, so the closed folder would be read and the expectation
    // would fail.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads every folder";
    }
    tarn::testing::TempDir dir;
    write_file(dir.path(), "open/a.txt");
    write_file(dir.path(), "closed/b.txt");
    fs::permissions(dir.path() / "closed", fs::perms::none);
    const auto snapshot = scan_task_snapshot(dir.path(), task_on(dir.path()));
    // Access is restored before the check, since the closed folder's contents could not be deleted
    // without it.
    fs::permissions(dir.path() / "closed", fs::perms::owner_all);
    EXPECT_EQ(keys(snapshot), (std::set<std::string>{"open/a.txt"}));
}

} // namespace
} // namespace tarn::jobs::folder_triggers
