/*
 * Exercises on a real temporary folder where attachment copies are placed and which paths may be
 * deleted. The fixture redirects the user's data folder through the environment, so paths_ and
 * root_ both point below home_. attachment_storage_path makes the folder and returns the path, the
 * tests write the file themselves, and delete_stored_file then accepts or refuses that path.
 */
#include "attachments/storage.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tarn::attachments {
namespace {

namespace fs = std::filesystem;

class AttachmentStorage : public ::testing::Test {
protected:
    tarn::testing::TempDir home_{"tarn-attachments"};
    // Members are built in declaration order: home_ must exist before its path is read here, and
    // the variable must be set before paths_ is built.
    tarn::testing::ScopedEnv data_home_{{"XDG_DATA_HOME", (home_.path() / "data").string()}};
    platform::shell::AppPaths paths_{"org.example.tarn"};
    fs::path root_ = home_.path() / "data" / "org.example.tarn" / "attachments";

    // Creates no parent folder and reports no failure, so the folder must exist beforehand.
    static void write(const fs::path& path, const std::string& content = "x") {
        std::ofstream(path) << content;
    }
};

TEST_F(AttachmentStorage, StoragePathCreatesTheAttachmentFolderAndSanitisesTheName) {
    const auto path = attachment_storage_path(paths_, "att_1", " dir\\caf\u00e9 (2).txt ");
    ASSERT_TRUE(path.has_value()) << path.error();
    EXPECT_EQ(*path, root_ / "att_1" / "caf_ (2).txt");
    EXPECT_TRUE(fs::is_directory(root_ / "att_1"));
    EXPECT_EQ(attachment_storage_path(paths_, "att_2", "   ").value(),
              root_ / "att_2" / "attachment.txt");
}

TEST_F(AttachmentStorage, DeletingAStoredCopyTwiceSucceedsAndKeepsItsFolder) {
    const fs::path copy = attachment_storage_path(paths_, "att_1", "a.txt").value();
    write(copy);
    ASSERT_TRUE(delete_stored_file(paths_, copy.string()).has_value());
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_TRUE(fs::is_directory(copy.parent_path()));
    // A copy that is already gone counts as deleted, so a repeated call is no error.
    EXPECT_TRUE(delete_stored_file(paths_, copy.string()).has_value());
}

TEST_F(AttachmentStorage, RefusesPathsOutsideTheAttachmentsFolderAndRemovesNothing) {
    const fs::path outside = home_.path() / "keep.txt";
    write(outside);
    // Needed so that the dotted path below really resolves: four steps up from att_1 lead to
    // home_, where keep.txt lies.
    fs::create_directories(root_ / "att_1");
    // "." is refused although it would stay inside, and "attachments-other" shows that sharing the
    // beginning of the root's name is not enough.
    const std::string refused[] = {
        outside.string(),
        (root_ / "att_1" / ".." / ".." / ".." / ".." / "keep.txt").string(),
        (root_ / "att_1" / "." / "a.txt").string(),
        "att_1/a.txt",
        root_.string(),
        (root_.parent_path() / "attachments-other" / "a.txt").string(),
    };
    for (const auto& path : refused) {
        const auto result = delete_stored_file(paths_, path);
        ASSERT_FALSE(result.has_value()) << path;
        EXPECT_EQ(result.error(), "This path is not a stored attachment.");
    }
    EXPECT_TRUE(fs::exists(outside));
}

TEST_F(AttachmentStorage, NeverFollowsASymbolicLinkBelowTheAttachmentsFolder) {
    const fs::path elsewhere = home_.path() / "elsewhere";
    fs::create_directories(elsewhere);
    write(elsewhere / "keep.txt");
    fs::create_directories(root_);
    // By its text the path lies below the root, so the refusal has to come from the removal
    // itself, which reports the link as no directory.
    fs::create_directory_symlink(elsewhere, root_ / "att_link");
    const auto result = delete_stored_file(paths_, (root_ / "att_link" / "keep.txt").string());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Could not remove file: Not a directory");
    EXPECT_TRUE(fs::exists(elsewhere / "keep.txt"));
}

TEST_F(AttachmentStorage, AFolderInPlaceOfTheCopyFailsWithTheSystemText) {
    // A folder now stands where the copy would be, and deletion must not remove it.
    fs::create_directories(root_ / "att_1" / "a.txt");
    const auto result = delete_stored_file(paths_, (root_ / "att_1" / "a.txt").string());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Could not remove file: Is a directory");
}

} // namespace
} // namespace tarn::attachments
