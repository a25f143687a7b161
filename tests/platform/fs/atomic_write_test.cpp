#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "platform/fs/atomic_write.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace tarn::platform::fs {
namespace {

namespace stdfs = std::filesystem;
using tarn::testing::read_file;
using tarn::testing::TempDir;

std::size_t entries(const stdfs::path& folder) {
    return static_cast<std::size_t>(
        std::distance(stdfs::directory_iterator(folder), stdfs::directory_iterator()));
}

TEST(AtomicWrite, CreatesAndReplacesWholeFilesLeavingNothingBeside) {
    TempDir dir;
    const auto file = dir / "store.json";
    ASSERT_TRUE(write_file_atomic(file, std::string("first\0binary", 12)));
    EXPECT_EQ(read_file(file), std::string("first\0binary", 12));
    ASSERT_TRUE(write_file_atomic(file, "second"));
    EXPECT_EQ(read_file(file), "second");
    ASSERT_TRUE(write_file_atomic(file, ""));
    EXPECT_EQ(read_file(file), "");
    EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(AtomicWrite, KeepsThePermissionsOfTheFileItReplaces) {
    TempDir dir;
    const auto file = dir / "private";
    ASSERT_TRUE(write_file_atomic(file, "a"));
    stdfs::permissions(file, stdfs::perms(0600));
    ASSERT_TRUE(write_file_atomic(file, "b"));
    EXPECT_EQ(stdfs::status(file).permissions(), stdfs::perms(0600));
}

TEST(AtomicWrite, FailuresLeaveTheTargetAndTheFolderAsTheyWere) {
    TempDir dir;
    stdfs::create_directory(dir / "folder");
    stdfs::create_directory(dir / "folder" / "inside");
    const auto into_folder = write_file_atomic(dir / "folder", "x");
    ASSERT_FALSE(into_folder);
    EXPECT_EQ(into_folder.error(), "Is a directory");
    EXPECT_TRUE(stdfs::is_directory(dir / "folder" / "inside"));

    const auto no_folder = write_file_atomic(dir / "missing" / "file", "x");
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(no_folder.error(), "No such file or directory");
    EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(AtomicWrite, ReplacesALinkRatherThanWritingThroughIt) {
    TempDir dir;
    ASSERT_TRUE(write_file_atomic(dir / "target", "target"));
    stdfs::create_symlink(dir / "target", dir / "link");
    ASSERT_TRUE(write_file_atomic(dir / "link", "new"));
    EXPECT_FALSE(stdfs::is_symlink(dir / "link"));
    EXPECT_EQ(read_file(dir / "link"), "new");
    EXPECT_EQ(read_file(dir / "target"), "target");
}

TEST(AtomicWrite, StaleTemporariesOfTheTargetOnlyAreRemoved) {
    TempDir dir;
    const auto file = dir / "store.json";
    ASSERT_TRUE(write_file_atomic(file, "kept"));
    const std::string uuid = "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9";
    for (const auto& name : {".store.json." + uuid + ".tmp", ".other.json." + uuid + ".tmp",
                             std::string(".store.json.note.tmp"), "store.json." + uuid + ".tmp"}) {
        std::ofstream(dir / name) << "left over";
    }
    remove_stale_temporaries(file);
    EXPECT_FALSE(stdfs::exists(dir / (".store.json." + uuid + ".tmp")));
    EXPECT_EQ(entries(dir.path()), 4u);
    EXPECT_EQ(read_file(file), "kept");
}

TEST(AtomicWrite, StaleTemporariesOfEveryFileInAFolderAreRemoved) {
    TempDir dir;
    const std::string uuid = "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9";
    for (const auto& name : {".a.txt." + uuid + ".tmp", ".b." + uuid + ".tmp"}) {
        std::ofstream(dir / name) << "left over";
    }
    const std::vector<std::string> kept{"..0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9.tmp",
                                        ".a.txt.0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9.tmp",
                                        ".a.txt.note.tmp", "a.txt", "a.txt." + uuid + ".tmp"};
    for (const auto& name : kept) {
        std::ofstream(dir / name) << "kept";
    }
    stdfs::create_directory(dir / (".folder." + uuid + ".tmp"));

    remove_stale_temporaries_in(dir.path());

    EXPECT_FALSE(stdfs::exists(dir / (".a.txt." + uuid + ".tmp")));
    EXPECT_FALSE(stdfs::exists(dir / (".b." + uuid + ".tmp")));
    for (const auto& name : kept) {
        EXPECT_EQ(read_file(dir / name), "kept") << name;
    }
    EXPECT_TRUE(stdfs::is_directory(dir / (".folder." + uuid + ".tmp")));
}

} // namespace
} // namespace tarn::platform::fs
