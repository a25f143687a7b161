#include "platform/fs/beneath.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/fs/read_file.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace tarn::platform::fs {
namespace {

namespace stdfs = std::filesystem;

// <top>/root holds a folder, a file and links that point inside the root (relative and absolute,
// to a folder and to a file) and out of it; <top>/outside holds the secret.
class BeneathTree : public ::testing::Test {
protected:
    tarn::testing::TempDir temp{"tarn-beneath"};
    stdfs::path top = stdfs::canonical(temp.path());
    stdfs::path root = top / "root";
    UniqueFd root_fd;

    void SetUp() override {
        stdfs::create_directories(root / "dir");
        stdfs::create_directories(top / "outside");
        tarn::testing::write_file(root / "dir" / "inner.txt", "inner");
        tarn::testing::write_file(root / "file.txt", "file");
        tarn::testing::write_file(top / "outside" / "secret.txt", "secret");
        stdfs::create_directory_symlink("dir", root / "link-in");
        stdfs::create_directory_symlink(root / "dir", root / "abs-link-in");
        stdfs::create_symlink("dir/inner.txt", root / "file-link-in");
        stdfs::create_directory_symlink("../outside", root / "link-out");
        stdfs::create_symlink("../outside/secret.txt", root / "file-link-out");
        root_fd = std::move(open_root(root).value());
    }
};

using Opener = SysResult<UniqueFd> (*)(int, const stdfs::path&, int, mode_t);

struct NamedOpener {
    const char* name;
    Opener open;
};

// openat2 and the walk used where the kernel lacks it must refuse alike.
const NamedOpener kOpeners[] = {{"openat2", open_beneath}, {"walk", open_beneath_by_walk}};

// Every link met on the way is refused, even one that leads to a place inside the root.
TEST_F(BeneathTree, NoLinkIsFollowedWhereverItLeads) {
    const std::vector<std::string> refused = {
        "link-in/inner.txt", "abs-link-in/inner.txt", "file-link-in",    "link-out/secret.txt",
        "file-link-out",     "link-in/../file.txt",   "dir/../file.txt",
    };
    for (const auto& [name, open] : kOpeners) {
        for (const auto& relative : refused) {
            auto file = open(root_fd.get(), relative, O_RDONLY, 0);
            EXPECT_FALSE(file.has_value()) << name << " opened " << relative << ": "
                                           << read_descriptor(file->get()).value_or("");
        }
        // The same files reached without a link open.
        auto inner = open(root_fd.get(), "dir/inner.txt", O_RDONLY, 0);
        ASSERT_TRUE(inner.has_value()) << name << ": " << inner.error().message();
        EXPECT_EQ(read_descriptor(inner->get()).value(), "inner");
    }
}

// A link in the last place is refused as a loop; asked for with O_PATH | O_NOFOLLOW, the link
// itself is opened, never what it names.
TEST_F(BeneathTree, ALastLinkIsALoopOrTheLinkItself) {
    for (const auto& [name, open] : kOpeners) {
        for (const char* relative : {"file-link-in", "file-link-out"}) {
            auto followed = open(root_fd.get(), relative, O_RDONLY, 0);
            ASSERT_FALSE(followed.has_value()) << name << " " << relative;
            EXPECT_EQ(followed.error().value(), ELOOP) << name << " " << relative;

            auto link = open(root_fd.get(), relative, O_PATH | O_NOFOLLOW, 0);
            ASSERT_TRUE(link.has_value()) << name << " " << relative;
            struct stat info {};
            ASSERT_EQ(::fstat(link->get(), &info), 0);
            EXPECT_TRUE(S_ISLNK(info.st_mode)) << name << " " << relative;
        }
    }
}

// The folder of an entry and new folders are held to the same rule.
TEST_F(BeneathTree, FoldersAreNeverReachedThroughALink) {
    EXPECT_FALSE(open_parent_beneath(root_fd.get(), "link-in/new.txt").has_value());
    EXPECT_FALSE(open_parent_beneath(root_fd.get(), "link-out/new.txt").has_value());
    EXPECT_FALSE(make_directories_beneath(root_fd.get(), "link-in/made", 0700).has_value());
    EXPECT_FALSE(make_directories_beneath(root_fd.get(), "link-out/made", 0700).has_value());
    EXPECT_FALSE(stdfs::exists(root / "dir" / "made"));
    EXPECT_FALSE(stdfs::exists(top / "outside" / "made"));

    auto parent = open_parent_beneath(root_fd.get(), "dir/new.txt");
    ASSERT_TRUE(parent.has_value());
    EXPECT_EQ(parent->name, "new.txt");
    EXPECT_TRUE(make_directories_beneath(root_fd.get(), "dir/made/deeper", 0700).has_value());
    EXPECT_TRUE(stdfs::is_directory(root / "dir" / "made" / "deeper"));
}

} // namespace
} // namespace tarn::platform::fs
