/*
 * Checks blob ids against the values git itself gives, whole and fed in pieces, and the check that
 * recognises an id by its form.
 */
#include "platform/crypto/git_blob.hpp"

#include <gtest/gtest.h>

namespace tarn::platform::crypto {
namespace {

// The ids `git hash-object` gives the same bytes.
TEST(GitBlob, IdIsWhatGitGivesTheContent) {
    EXPECT_EQ(git_blob_id(""), "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391");
    EXPECT_EQ(git_blob_id("hello\n"), "ce013625030ba8dba906f756967f9e9ca394464a");
}

TEST(GitBlob, FedInPiecesGivesTheSameId) {
    // The length 6 is given first because git hashes a header with the content's size ahead of the
    // content.
    Digest digest = git_blob_digest(6);
    digest.update("hel");
    digest.update("lo\n");
    EXPECT_EQ(digest.finish_hex(), git_blob_id("hello\n"));
}

TEST(GitBlob, TellsItsOwnFormApart) {
    EXPECT_TRUE(is_git_blob_id(git_blob_id("abc")));
    EXPECT_FALSE(is_git_blob_id(std::string(39, 'a')));
    EXPECT_FALSE(is_git_blob_id(std::string(64, 'a')));
    EXPECT_FALSE(is_git_blob_id(std::string(40, 'A')));
}

} // namespace
} // namespace tarn::platform::crypto
