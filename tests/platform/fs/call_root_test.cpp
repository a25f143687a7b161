/*
 * Checks that a CallRoot stays bound to the folder it opened, even once that folder is renamed and
 * its old name leads elsewhere, and that opening refuses links in the path. The fixture puts an
 * inner.txt both in the root and outside it, so the text read back tells which folder was reached.
 */
#include "platform/fs/call_root.hpp"

#include <fcntl.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

#include "platform/fs/read_file.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace tarn::platform::fs {
namespace {

namespace stdfs = std::filesystem;

class CallRootTest : public ::testing::Test {
protected:
    tarn::testing::TempDir temp{"tarn-call-root"};
    // Made canonical because a link in the temporary folder's own path would be refused by
    // CallRoot::open.
    stdfs::path top = stdfs::canonical(temp.path());
    stdfs::path root = top / "root";

    void SetUp() override {
        stdfs::create_directories(root);
        stdfs::create_directories(top / "outside");
        tarn::testing::write_file(root / "inner.txt", "inner");
        tarn::testing::write_file(top / "outside" / "inner.txt", "secret");
    }

    // A failed open and a failed read both give "", which matches neither file's text.
    static std::string read_inner(const CallRoot& opened) {
        auto file = open_beneath(opened.fd(), "inner.txt", O_RDONLY);
        return file ? read_descriptor(file->get()).value_or("") : "";
    }
};

TEST_F(CallRootTest, StaysTheFolderItOpenedWhateverItsNameLeadsToLater) {
    // Held in an optional so the original can be destroyed while its copy lives on: the copy has
    // to keep the descriptor usable by itself.
    std::optional<CallRoot> opened(CallRoot::open(root).value());
    EXPECT_EQ(opened->path(), root);
    EXPECT_EQ(stdfs::canonical(opened->descriptor_path()), root);
    stdfs::rename(root, top / "moved");
    stdfs::create_directory_symlink(top / "outside", root);
    const CallRoot copy = *opened;
    opened.reset();
    EXPECT_EQ(read_inner(copy), "inner");
    // The descriptor's path follows the folder to its new name, while the old name now leads to
    // "outside".
    EXPECT_EQ(stdfs::canonical(copy.descriptor_path()), top / "moved");
}

TEST_F(CallRootTest, ALinkOnTheWayIsRefusedNotFollowed) {
    stdfs::create_directory_symlink(top / "outside", top / "link");
    stdfs::create_directory_symlink(top, top / "up");
    // The first path ends in a link; the second passes through one and would arrive at the real
    // root, yet is refused too.
    for (const auto& path : {top / "link", top / "up" / "root"}) {
        const auto opened = CallRoot::open(path);
        // The message is built only when the assertion fails, so *opened is not touched when there
        // is no value.
        ASSERT_FALSE(opened) << path << " opened " << read_inner(*opened);
        EXPECT_TRUE(opened.error().value() == ELOOP || opened.error().value() == ENOTDIR)
            << path << ": " << opened.error().message();
    }
    EXPECT_EQ(CallRoot::open("relative/root").error().value(), EINVAL);
    EXPECT_EQ(CallRoot::open(top / "missing").error().value(), ENOENT);
}

} // namespace
} // namespace tarn::platform::fs
