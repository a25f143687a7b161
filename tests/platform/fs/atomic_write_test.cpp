/*
 * Checks that write_file_atomic replaces a file's whole content or leaves the old file untouched,
 * and that the two stale-temporary functions delete only the names meant for them. The program
 * defines its own fsync and fdatasync, which note the descriptor for a listening test and then
 * call on to the C library. A test listens by pointing `flushes` at a vector of its own, and must
 * reset it to null before that vector dies. The write that fails midway runs in a child process,
 * because the file size limit and the ignored signal would otherwise stay in force for the tests
 * that follow.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "platform/fs/atomic_write.hpp"
#include "support/files.hpp"
#include "support/scenario_child.hpp"
#include "support/temp_dir.hpp"

namespace {

// What was on disk when a file was flushed: its name then, size and inode.
struct FlushedFile {
    std::string name;
    off_t size = 0;
    ino_t inode = 0;
    bool regular = false;
};

// Set while a test on this thread listens to flushes.
thread_local std::vector<FlushedFile>* flushes = nullptr;

void note_flush(int fd) {
    if (flushes == nullptr) {
        return;
    }
    // Starts zeroed, so if fstat fails the entry has `regular` false and cannot be mistaken for
    // the new file.
    struct stat status {};
    ::fstat(fd, &status);
    // The /proc entry is a link to the name the file has right now, so reading it before the flush
    // shows whether the rename has already happened. readlink adds no terminator, hence the string
    // is built from the returned length, and a failure (-1) gives an empty path.
    char link[4096] = {};
    const ssize_t length =
        ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link - 1);
    const std::string path(link, length > 0 ? static_cast<std::size_t>(length) : 0);
    // Without a slash rfind returns npos, and npos + 1 wraps to 0, so the whole text becomes the
    // name.
    flushes->push_back(
        {path.substr(path.rfind('/') + 1), status.st_size, status.st_ino, S_ISREG(status.st_mode)});
}

// RTLD_NEXT looks past this program's own definition to the next library's. Calling fsync by name
// from the wrapper would only call the wrapper again, without end.
template <class Call> Call real(const char* name) {
    return reinterpret_cast<Call>(::dlsym(RTLD_NEXT, name));
}

} // namespace

// This program's flushes pass through here on their way to the C library, so a test can see
// which files reached the disk, and when.
extern "C" int fsync(int fd) {
    // Noted before the real call, so the errno the caller sees afterwards is the one the real
    // flush set.
    note_flush(fd);
    static const auto next = real<int (*)(int)>("fsync");
    return next(fd);
}

extern "C" int fdatasync(int fd) {
    note_flush(fd);
    static const auto next = real<int (*)(int)>("fdatasync");
    return next(fd);
}

namespace tarn::platform::fs {
namespace {

namespace stdfs = std::filesystem;
using tarn::testing::read_file;
using tarn::testing::TempDir;

// Counts direct children only. The iterator leaves out "." and "..", so a folder holding just the
// target gives 1 and a forgotten temporary makes it 2.
std::size_t entries(const stdfs::path& folder) {
    return static_cast<std::size_t>(
        std::distance(stdfs::directory_iterator(folder), stdfs::directory_iterator()));
}

TEST(AtomicWrite, CreatesAndReplacesWholeFilesLeavingNothingBeside) {
    TempDir dir;
    const auto file = dir / "store.json";
    // The length is given because a plain literal would end at the NUL: 5 + 1 + 6 = 12 bytes, of
    // which only "first" would be left.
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
    // A rename brings along the mode of the new file, so 0600 lasts only if the writer gives it to
    // the temporary file.
    stdfs::permissions(file, stdfs::perms(0600));
    ASSERT_TRUE(write_file_atomic(file, "b"));
    EXPECT_EQ(stdfs::status(file).permissions(), stdfs::perms(0600));
}

TEST(AtomicWrite, FailuresLeaveTheTargetAndTheFolderAsTheyWere) {
    TempDir dir;
    stdfs::create_directory(dir / "folder");
    // Makes the folder non-empty, so the test can tell that it was left alone and not swapped for
    // an empty one.
    stdfs::create_directory(dir / "folder" / "inside");
    const auto into_folder = write_file_atomic(dir / "folder", "x");
    ASSERT_FALSE(into_folder);
    EXPECT_EQ(into_folder.error(), "Is a directory");
    EXPECT_TRUE(stdfs::is_directory(dir / "folder" / "inside"));

    const auto no_folder = write_file_atomic(dir / "missing" / "file", "x");
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(no_folder.error(), "No such file or directory");
    // The one entry is "folder": neither failure left a temporary behind, and "missing" was not
    // created on the way.
    EXPECT_EQ(entries(dir.path()), 1u);
}

// A crash right after the rename must find the whole new file under the target's name, so its
// bytes are flushed while the file still has its temporary name.
TEST(AtomicWrite, TheNewBytesReachTheDiskBeforeTheyTakeTheTargetsName) {
    TempDir dir;
    const auto file = dir / "store.json";
    // Written before listening starts, so the flushes of the old file do not get into `seen`.
    ASSERT_TRUE(write_file_atomic(file, "old"));
    const std::string content(100000, 'n');
    std::vector<FlushedFile> seen;
    flushes = &seen;
    const auto written = write_file_atomic(file, content);
    // Reset before the first ASSERT, which returns from the test on failure and would leave the
    // pointer aimed at a destroyed vector.
    flushes = nullptr;
    ASSERT_TRUE(written) << written.error();
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    // A rename keeps the inode, so the inode now under the target's name finds the flush of the
    // same file under its earlier name. The `regular` check passes over flushes of folders.
    const auto flushed = std::find_if(seen.begin(), seen.end(), [&](const FlushedFile& flush) {
        return flush.regular && flush.inode == after.st_ino;
    });
    ASSERT_NE(flushed, seen.end()) << "the new file was never flushed";
    // The size was taken at the flush, so 100000 here means that no byte was still to be written
    // after it.
    EXPECT_EQ(flushed->size, static_cast<off_t>(content.size()));
    EXPECT_TRUE(flushed->name.starts_with(".store.json.") && flushed->name.ends_with(".tmp"))
        << flushed->name;
}

// Past the file size limit the temporary file takes a few bytes, then the write fails.
[[maybe_unused]] const bool cut_short_scenario =
    tarn::testing::register_scenario("atomic_write_cut_short", [] {
        ::signal(SIGXFSZ, SIG_IGN);
        // Writing past the limit raises SIGXFSZ, which by default ends the process; ignored, it
        // lets the write fail with EFBIG. Of the 4096 bytes the first 16 fit, so the failure comes
        // after the temporary file already has content.
        const rlimit limit{16, 16};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const auto written =
            write_file_atomic(std::getenv("TARN_TEST_ATOMIC_TARGET"), std::string(4096, 'n'));
        if (written) {
            return 2;
        }
        // The parent compares this output exactly, so the scenario must print nothing else to
        // stderr.
        std::fputs(written.error().c_str(), stderr);
        return 0;
    });

TEST(AtomicWrite, AWriteThatFailsMidwayLeavesTheOldFileAndNoTemporary) {
    TempDir dir;
    const auto file = dir / "store.json";
    ASSERT_TRUE(write_file_atomic(file, "old"));
    const auto outcome = tarn::testing::run_scenario_in_child(
        "atomic_write_cut_short", {{"TARN_TEST_ATOMIC_TARGET", file.string()}});
    ASSERT_EQ(outcome.exit_code, 0) << outcome.standard_error;
    EXPECT_EQ(outcome.standard_error, "File too large");
    EXPECT_EQ(read_file(file), "old");
    EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(AtomicWrite, ReplacesALinkRatherThanWritingThroughIt) {
    TempDir dir;
    ASSERT_TRUE(write_file_atomic(dir / "target", "target"));
    // The rename acts on the folder entry "link" itself. Opening the link for writing would have
    // changed "target" instead.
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
    // Only the first name fits the target. The others belong to another file, have no UUID in the
    // middle, or lack the leading dot. The explicit std::string gives the list one element type,
    // which the loop needs to deduce it.
    for (const auto& name : {".store.json." + uuid + ".tmp", ".other.json." + uuid + ".tmp",
                             std::string(".store.json.note.tmp"), "store.json." + uuid + ".tmp"}) {
        std::ofstream(dir / name) << "left over";
    }
    remove_stale_temporaries(file);
    EXPECT_FALSE(stdfs::exists(dir / (".store.json." + uuid + ".tmp")));
    // Four are left: store.json and the three names that do not fit.
    EXPECT_EQ(entries(dir.path()), 4u);
    EXPECT_EQ(read_file(file), "kept");
}

TEST(AtomicWrite, StaleTemporariesOfEveryFileInAFolderAreRemoved) {
    TempDir dir;
    const std::string uuid = "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9";
    for (const auto& name : {".a.txt." + uuid + ".tmp", ".b." + uuid + ".tmp"}) {
        std::ofstream(dir / name) << "left over";
    }
    // Near misses that must stay: an empty file name between the dots, a UUID in upper case, a
    // middle part that is no UUID, an ordinary file, and a name without the leading dot.
    const std::vector<std::string> kept{"..0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9.tmp",
                                        ".a.txt.0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9.tmp",
                                        ".a.txt.note.tmp", "a.txt", "a.txt." + uuid + ".tmp"};
    for (const auto& name : kept) {
        std::ofstream(dir / name) << "kept";
    }
    // The name fits the pattern but belongs to a folder, and only files are to be removed.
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
