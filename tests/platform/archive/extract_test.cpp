/*
 * Writes small tar.gz and zip archives, unpacks them with extract_archive and checks both the
 * answer and what is on disk afterwards. The first fixture places the destination two levels
 * inside a temporary root, so that an entry climbing out lands where a test can see it. Its tests
 * cover ordinary unpacking, names and links that escape, damaged archives, and limits on size,
 * ratio and entry count. The second fixture runs a shared table of escaping paths against a
 * separate tree and compares the files outside before and after.
 */
#include "platform/archive/extract.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "support/files.hpp"
#include "support/path_escapes.hpp"
#include "support/tar_archive.hpp"
#include "support/temp_dir.hpp"

namespace tarn::platform::archive {
namespace {

using testing::ArchiveEntry;
using Kind = ArchiveEntry::Kind;
namespace stdfs = std::filesystem;

// Far above what any archive of these tests holds.
constexpr ExtractLimits kRoomy{.total_bytes = 1ull << 30, .entries = 1000, .ratio = 1000};

// Names of everything below `folder`, depth first.
std::vector<std::string> tree_of(const stdfs::path& folder) {
    // Paths are taken relative to the folder, so the result can be compared with plain literals
    // whatever the temporary folder is called.
    std::vector<std::string> names;
    for (const auto& entry : stdfs::recursive_directory_iterator(folder)) {
        names.push_back(stdfs::relative(entry.path(), folder).string());
    }
    // Directory iteration has no fixed order, so the names are sorted to allow an exact
    // comparison.
    std::sort(names.begin(), names.end());
    return names;
}

// The archive lies beside "inside", not in the destination, so it never shows up in tree_of.
// Member order matters, since both paths are built from root_.
class ExtractTest : public ::testing::Test {
protected:
    testing::TempDir root_{"tarn-extract"};
    stdfs::path archive_ = root_ / "a.tar.gz";
    stdfs::path destination_ = root_ / "inside" / "dest";

    // The extractor is handed a destination that already exists and is empty, unless a test puts
    // something there first.
    void SetUp() override { stdfs::create_directories(destination_); }
};

TEST_F(ExtractTest, UnpacksFoldersFilesLinksAndModes) {
    // The readme's folder has no entry of its own and its name starts with "./", so parents must
    // be created and the prefix dropped. The symlink target is relative to the link's folder
    // ("rtk"), while the hard link names its target from the top of the archive ("pkg/rtk").
    testing::write_tar_gz(archive_, {{"pkg/", Kind::Directory, "", "", 0755},
                                     {"pkg/rtk", Kind::File, "#!/bin/sh\n", "", 0755},
                                     {"./pkg/doc/readme.txt", Kind::File, "hello", "", 0644},
                                     {"pkg/current", Kind::Symlink, "", "rtk"},
                                     {"pkg/copy", Kind::Hardlink, "", "pkg/rtk"}});

    ASSERT_TRUE(extract_archive(archive_, destination_, kRoomy));

    EXPECT_EQ(testing::read_file(destination_ / "pkg/doc/readme.txt"), "hello");
    EXPECT_EQ(testing::read_file(destination_ / "pkg/copy"), "#!/bin/sh\n");
    // The link text is kept as stored and is not rewritten to an absolute path.
    EXPECT_EQ(stdfs::read_symlink(destination_ / "pkg/current"), "rtk");
    struct stat info {};
    ASSERT_EQ(::stat((destination_ / "pkg/rtk").c_str(), &info), 0);
    // Just the owner's execute bit is checked, so the result does not hang on the umask's group
    // and other bits.
    EXPECT_EQ(info.st_mode & 0100, 0100);
    // A fixed time in the past shows that the file does not simply carry the time of its
    // extraction.
    EXPECT_EQ(info.st_mtime, 1'700'000'000);
}

TEST_F(ExtractTest, OverwritesAnExistingFileAndNeverWritesThroughALink) {
    testing::write_file(root_ / "outside.txt", "untouched");
    // The destination already has a link where the entry goes. Opening that name for writing would
    // follow the link and change outside.txt, so the link itself has to be replaced by a regular
    // file.
    stdfs::create_symlink(root_ / "outside.txt", destination_ / "file");
    testing::write_tar_gz(archive_, {{"file", Kind::File, "new"}});

    ASSERT_TRUE(extract_archive(archive_, destination_, kRoomy));

    EXPECT_EQ(testing::read_file(destination_ / "file"), "new");
    EXPECT_FALSE(stdfs::is_symlink(destination_ / "file"));
    EXPECT_EQ(testing::read_file(root_ / "outside.txt"), "untouched");
}

// One archive that must be refused. The cause is a fragment of the expected message, because the
// absolute case has the temporary path in its name.
struct EscapeCase {
    const char* label;
    std::vector<ArchiveEntry> entries;
    const char* cause;
};

TEST_F(ExtractTest, RefusesEveryEntryThatLeavesTheDestination) {
    // Both forms with ".." resolve to root_/inside/escaped.txt, and the absolute one to
    // root_/escaped.txt. A link is refused for where it points, even if no later entry uses it. In
    // the case with two entries the link itself stays inside, and it is the file after it that is
    // refused.
    const std::vector<EscapeCase> cases{
        {"parent",
         {{"../escaped.txt", Kind::File, "x"}},
         "../escaped.txt: entry leaves the destination"},
        {"nested parent",
         {{"pkg/../../escaped.txt", Kind::File, "x"}},
         "pkg/../../escaped.txt: entry leaves the destination"},
        {"absolute",
         {{(root_ / "escaped.txt").string(), Kind::File, "x"}},
         "entry leaves the destination"},
        {"symlink absolute",
         {{"link", Kind::Symlink, "", root_.path().string()}},
         "link: link target leaves the destination"},
        {"symlink parent",
         {{"link", Kind::Symlink, "", "../.."}},
         "link: link target leaves the destination"},
        {"write through symlink",
         {{"pkg", Kind::Symlink, "", "sub"}, {"pkg/../../escaped.txt", Kind::File, "x"}},
         "entry leaves the destination"},
        {"hardlink outside",
         {{"copy", Kind::Hardlink, "", (root_ / "outside.txt").string()}},
         "copy: link target leaves the destination"},
    };
    testing::write_file(root_ / "outside.txt", "untouched");
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        // Clears what an earlier case may have left, such as a link created before the refused
        // entry.
        stdfs::remove_all(destination_);
        stdfs::create_directories(destination_);
        testing::write_tar_gz(archive_, test.entries);

        auto extracted = extract_archive(archive_, destination_, kRoomy);

        ASSERT_FALSE(extracted);
        // The archive itself is readable, so the failure must come from handling an entry and not
        // from opening the file.
        EXPECT_EQ(extracted.error().stage, ExtractFailure::Stage::Extract);
        EXPECT_NE(extracted.error().cause.find(test.cause), std::string::npos)
            << extracted.error().cause;
        // The two places an escaping file would land in: the root for the absolute name, and
        // "inside" for the names that climb one level up from the destination.
        EXPECT_FALSE(stdfs::exists(root_ / "escaped.txt"));
        EXPECT_FALSE(stdfs::exists(root_ / "inside" / "escaped.txt"));
        EXPECT_EQ(testing::read_file(root_ / "outside.txt"), "untouched");
    }
}

TEST_F(ExtractTest, AFileEntryBehindALinkedFolderIsNotWrittenOutside) {
    stdfs::create_directories(root_ / "elsewhere");
    // The two links point at each other, and neither target leaves the destination. The path
    // pkg/file therefore can never be resolved to a folder, and the failure must be reported for
    // that entry, not for the links.
    testing::write_tar_gz(archive_, {{"pkg", Kind::Symlink, "", "sub"},
                                     {"sub", Kind::Symlink, "", "pkg"},
                                     {"pkg/file", Kind::File, "x"}});

    auto extracted = extract_archive(archive_, destination_, kRoomy);

    ASSERT_FALSE(extracted);
    EXPECT_NE(extracted.error().cause.find("pkg/file: "), std::string::npos);
}

TEST_F(ExtractTest, ATruncatedOrMissingArchiveIsAnError) {
    // The data has to resist compression, or the archive would be tiny. A generator with a fixed
    // seed gives the same bytes on each run, and its unsigned arithmetic wraps by definition.
    std::string noise(200'000, '\0');
    unsigned state = 1;
    for (auto& byte : noise) {
        state = state * 1'103'515'245u + 12'345u;
        // Takes the top byte of the state, since the low bits of such a generator repeat after
        // short periods.
        byte = static_cast<char>(state >> 24);
    }
    testing::write_tar_gz(archive_, {{"big", Kind::File, noise}});
    const std::string whole = testing::read_file(archive_);
    // Half the file keeps the start intact, so opening works and the data ends in the middle of
    // the entry.
    testing::write_file(archive_, whole.substr(0, whole.size() / 2));

    auto truncated = extract_archive(archive_, destination_, kRoomy);
    ASSERT_FALSE(truncated);
    EXPECT_EQ(truncated.error().stage, ExtractFailure::Stage::Extract);

    auto missing = extract_archive(root_ / "missing.tar.gz", destination_, kRoomy);
    ASSERT_FALSE(missing);
    // The stage separates an archive that cannot be opened from one that breaks while being
    // unpacked.
    EXPECT_EQ(missing.error().stage, ExtractFailure::Stage::Open);
}

// One archive that goes past a limit: build writes it to the given path, and cause is the complete
// message expected. The builders in the test capture its locals by reference, so those locals must
// outlive the cases.
struct BombCase {
    const char* label;
    std::function<void(const stdfs::path&)> build;
    ExtractLimits limits;
    const char* cause;
};

// Each archive starts with a small file and a folder that fit, then goes past one limit: the
// extraction fails with the limit's text, and neither those first entries nor any part of the
// bomb is left; what the destination held before stays as it was.
TEST_F(ExtractTest, ArchivesPastTheirLimitsFailAndLeaveNothingBehind) {
    // 4 MiB of zeros is over the 1 MiB total of the size cases. For the ratio of 50 the archive
    // must be smaller than 4194304 / 50, about 83886 bytes, which zeros easily allow. Each case
    // sets its other limits high enough that they cannot be the ones to trip.
    const std::string zeros(4 << 20, '\0');
    const ArchiveEntry first{"pkg/first.txt", Kind::File, "fits"};
    const std::vector<BombCase> cases{
        {"total size, tar.gz",
         [&](const stdfs::path& path) {
             testing::write_tar_gz(path, {first, {"pkg/zeros", Kind::File, zeros}});
         },
         {.total_bytes = 1 << 20, .entries = 100, .ratio = 1'000'000},
         "pkg/zeros: archive unpacks to more than 1048576 bytes"},
        {"total size, zip",
         [&](const stdfs::path& path) {
             testing::write_zip(path, {first, {"pkg/zeros", Kind::File, zeros}});
         },
         {.total_bytes = 1 << 20, .entries = 100, .ratio = 1'000'000},
         "pkg/zeros: archive unpacks to more than 1048576 bytes"},
        {"ratio, tar.gz",
         [&](const stdfs::path& path) {
             testing::write_tar_gz(path, {first, {"pkg/zeros", Kind::File, zeros}});
         },
         {.total_bytes = 1ull << 30, .entries = 100, .ratio = 50},
         "pkg/zeros: archive unpacks to more than 50 times its size"},
        {"ratio, zip",
         [&](const stdfs::path& path) {
             testing::write_zip(path, {first, {"pkg/zeros", Kind::File, zeros}});
         },
         {.total_bytes = 1ull << 30, .entries = 100, .ratio = 50},
         "pkg/zeros: archive unpacks to more than 50 times its size"},
        {"sparse hole",
         [&](const stdfs::path& path) {
             ArchiveEntry hole{"pkg/hole", Kind::File, "end"};
             // The entry claims a length of 1 TiB but stores just three bytes of data. The hole
             // must count towards the total, although the archive carries no bytes for it.
             hole.sparse_length = 1ull << 40;
             testing::write_tar_gz(path, {first, hole});
         },
         {.total_bytes = 1 << 20, .entries = 100, .ratio = 1'000'000},
         "pkg/hole: archive unpacks to more than 1048576 bytes"},
        {"entry count, tar.gz",
         [&](const stdfs::path& path) {
             std::vector<ArchiveEntry> entries{first};
             // With the first file this makes 41 entries against a limit of 25. The files are
             // empty, so the count is the one limit that can be reached; the zip case does the
             // same with folders.
             for (int i = 0; i < 40; ++i) {
                 entries.push_back({"pkg/empty-" + std::to_string(i), Kind::File});
             }
             testing::write_tar_gz(path, entries);
         },
         {.total_bytes = 1 << 20, .entries = 25, .ratio = 1'000'000},
         "archive holds more than 25 entries"},
        {"entry count, zip",
         [&](const stdfs::path& path) {
             std::vector<ArchiveEntry> entries{first};
             for (int i = 0; i < 40; ++i) {
                 entries.push_back({"pkg/d" + std::to_string(i) + "/", Kind::Directory});
             }
             testing::write_zip(path, entries);
         },
         {.total_bytes = 1 << 20, .entries = 25, .ratio = 1'000'000},
         "archive holds more than 25 entries"},
    };
    // The archives hold an entry of the same name with the text "fits". Finding "kept" afterwards
    // shows that a failed extraction does not leave even an entry that was within the limits.
    testing::write_file(destination_ / "pkg" / "first.txt", "kept");
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        test.build(archive_);
        // Confirms that the archive is small on disk, so it is the unpacked size or the entry
        // count that trips the limit.
        ASSERT_LT(stdfs::file_size(archive_), 100'000u);

        auto extracted = extract_archive(archive_, destination_, test.limits);

        ASSERT_FALSE(extracted);
        EXPECT_EQ(extracted.error().stage, ExtractFailure::Stage::Extract);
        EXPECT_EQ(extracted.error().cause, test.cause);
        // The destination is not reset between the cases, so anything one of them left behind
        // would also fail the cases after it.
        EXPECT_EQ(tree_of(destination_), (std::vector<std::string>{"pkg", "pkg/first.txt"}));
        EXPECT_EQ(testing::read_file(destination_ / "pkg" / "first.txt"), "kept");
    }
}

TEST_F(ExtractTest, AnArchiveRightAtItsLimitsIsUnpacked) {
    // Ten bytes and two entries, the folder being one of them, meet the limits exactly. The limits
    // are therefore inclusive, and failure starts one past them.
    testing::write_zip(archive_, {{"a/", Kind::Directory}, {"a/b", Kind::File, "0123456789"}});
    const ExtractLimits exact{.total_bytes = 10, .entries = 2, .ratio = 1000};

    ASSERT_TRUE(extract_archive(archive_, destination_, exact));

    EXPECT_EQ(testing::read_file(destination_ / "a" / "b"), "0123456789");
    EXPECT_EQ(tree_of(destination_), (std::vector<std::string>{"a", "a/b"}));
}

// The zip's end record gives a central directory larger than the file; the reader fails without
// a description of its own.
TEST_F(ExtractTest, AZipWithADamagedDirectoryIsAnErrorWithAText) {
    testing::write_zip(archive_, {{"pkg/", Kind::Directory}, {"pkg/rtk", Kind::File, "x"}});
    std::string bytes = testing::read_file(archive_);
    // A zip end record without a comment is 22 bytes long. Finding its signature exactly there
    // proves that the offsets used next are right.
    ASSERT_EQ(bytes.substr(bytes.size() - 22, 4), "PK\x05\x06");
    // Offset 12 in the record is the four-byte size of the central directory; all bits set makes
    // it about 4 GiB.
    bytes.replace(bytes.size() - 22 + 12, 4, "\xff\xff\xff\xff");
    testing::write_file(archive_, bytes);

    auto extracted = extract_archive(archive_, destination_, kRoomy);

    ASSERT_FALSE(extracted);
    // The extractor must supply a text even if the reader gives none, so that a caller has
    // something to show.
    EXPECT_FALSE(extracted.error().cause.empty());
    EXPECT_TRUE(stdfs::is_empty(destination_));
}

TEST_F(ExtractTest, ANameNestedTooDeeplyIsRefused) {
    std::string deep;
    // Builds 129 folders above the file. The message must repeat the whole long name, and none of
    // the folders may have been created.
    for (int i = 0; i < 129; ++i) {
        deep += "d/";
    }
    testing::write_tar_gz(archive_, {{deep + "f", Kind::File, "x"}});

    auto extracted = extract_archive(archive_, destination_, kRoomy);

    ASSERT_FALSE(extracted);
    EXPECT_EQ(extracted.error().cause, deep + "f: entry is nested too deeply");
    EXPECT_TRUE(stdfs::is_empty(destination_));
}

} // namespace
} // namespace tarn::platform::archive

namespace tarn::platform::archive {
namespace {

// Runs one row of the shared escape table per test, chosen by index. The table is built from this
// test's own tree, so tree must be declared before escape. An index past the end would throw from
// at().
class ExtractEscapes : public ::testing::TestWithParam<std::size_t> {
protected:
    testing::EscapeTree tree;
    testing::EscapeCase escape = testing::escape_cases(tree).at(GetParam());
    testing::TempDir scratch{"tarn-extract-escape"};

    // The case's path as an entry name: relative to the root when it lies below it textually,
    // as given otherwise.
    std::string entry_name() const {
        // The trailing slash keeps a sibling with the same beginning from counting as inside: for
        // a root "/t/root", the path "/t/root2/x" is left as given.
        const std::string prefix = tree.root().string() + "/";
        return escape.path.starts_with(prefix) ? escape.path.substr(prefix.size()) : escape.path;
    }
};

// The extractor refuses more than the table admits (any ".." and any link on the way), so an
// admitted case only has to leave everything outside as it was; a refused one is refused or
// replaces the link it names.
TEST_P(ExtractEscapes, EntriesNamedByTheTableTouchNothingOutside) {
    if (escape.url) {
        GTEST_SKIP() << "entry names are not URLs";
    }
    if (escape.path.find('\0') != std::string::npos) {
        GTEST_SKIP() << "an entry name ends at its first NUL";
    }
    const auto archive = scratch / "escape.tar.gz";
    // The text "planted" is a marker that tells a file written by the extractor from one the tree
    // held before.
    testing::write_tar_gz(archive, {{entry_name(), ArchiveEntry::Kind::File, "planted"}});
    // Taken before the extraction so that a changed, added or removed file outside shows up as a
    // difference, whatever the case's answer was.
    const auto before = tree.outside_files();

    auto extracted = extract_archive(archive, tree.root(), kRoomy);

    if (escape.expected == testing::Expect::Refused && extracted) {
        // Only a link in the last place may be met, and it is replaced, never followed.
        const auto written = tree.root() / entry_name();
        // A table case marked as refused may still succeed here, provided the name now holds a
        // regular file with the planted text.
        EXPECT_FALSE(std::filesystem::is_symlink(written)) << entry_name();
        EXPECT_EQ(testing::read_file(written), "planted");
    }
    EXPECT_EQ(tree.outside_files(), before);
    // Checked by name in addition to the comparison, so a file that appears under either name is
    // reported directly.
    EXPECT_FALSE(std::filesystem::exists(tree.outside() / "planted.txt"));
    EXPECT_FALSE(std::filesystem::exists(tree.outside() / "new.txt"));
}

// Range leaves out its end, so the indices run from 0 to the count minus one, matching the rows
// that at() accepts.
INSTANTIATE_TEST_SUITE_P(Table, ExtractEscapes,
                         ::testing::Range<std::size_t>(0, testing::escape_case_count()),
                         testing::escape_case_name);

} // namespace
} // namespace tarn::platform::archive
