/*
 * Tests the separate steps of an install without a server: choosing release assets, looking up a
 * digest in a checksum list, verifying a file, finding the program in an unpacked tree and putting
 * it in place. Steps that touch files work in temporary directories, and the release data is built
 * in memory. Failures are checked by message as well as by result.
 */
#include "context_saver/installer.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "context_saver/release.hpp"
#include "platform/crypto/sha256.hpp"
#include "platform/text/ascii.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace tarn::context_saver {
namespace {

constexpr std::string_view kAsset = "rtk-x86_64-unknown-linux-musl.tar.gz";

TEST(ContextSaverChecksumTest, FindsTheDigestOfTheNamedAsset) {
    struct Case {
        std::string list;
        std::string digest;
    };
    // The first list has a single * before the name and a CRLF ending. The second has blank lines,
    // uneven spacing and another asset to pass over. In the third, both lines name the asset: two
    // asterisks and an extra word don't stop the first from matching, so the result is ccc and not
    // ddd.
    const std::vector<Case> cases{
        {"abc *rtk-x86_64-unknown-linux-musl.tar.gz\r\n", "abc"},
        {"\n\n  aaa  other.tar.gz\nbbb   rtk-x86_64-unknown-linux-musl.tar.gz  \n", "bbb"},
        {"ccc **rtk-x86_64-unknown-linux-musl.tar.gz extra\nddd "
         "rtk-x86_64-unknown-linux-musl.tar.gz\n",
         "ccc"},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(installer::parse_checksum_entry(test.list, kAsset), test.digest) << test.list;
    }
    // Names are compared with case, and a line holding only the name has no digest to return, so
    // neither yields a match.
    const std::vector<std::string> unmatched{
        "abc RTK-x86_64-unknown-linux-musl.tar.gz\n",
        "rtk-x86_64-unknown-linux-musl.tar.gz\n",
        "",
    };
    for (const auto& list : unmatched) {
        auto found = installer::parse_checksum_entry(list, kAsset);
        ASSERT_FALSE(found) << list;
        EXPECT_EQ(found.error(),
                  "No checksum entry found for rtk-x86_64-unknown-linux-musl.tar.gz.");
    }
}

TEST(ContextSaverChecksumTest, VerifiesTheDigestWhateverItsLetterCase) {
    testing::TempDir dir;
    testing::write_file(dir / "a", "archive bytes");
    const std::string digest = platform::crypto::sha256_hex("archive bytes");

    EXPECT_TRUE(installer::verify_file_checksum(dir / "a", digest));
    EXPECT_TRUE(installer::verify_file_checksum(dir / "a", platform::text::ascii_upper(digest)));
    // Letter case is ignored but whitespace isn't: a correct digest with one trailing space is
    // refused. Text taken from a checksum list therefore has to be split cleanly first.
    for (const std::string& wrong : {digest + " ", platform::crypto::sha256_hex("other")}) {
        auto verified = installer::verify_file_checksum(dir / "a", wrong);
        ASSERT_FALSE(verified);
        EXPECT_EQ(verified.error(), "Context Saver download failed checksum verification.");
    }
    auto missing = installer::verify_file_checksum(dir / "missing", digest);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with("Failed to open downloaded Context Saver archive: "));
}

TEST(ContextSaverBinarySearchTest, TakesTheFirstRegularFileUpToSixLevelsDown) {
    testing::TempDir dir;
    // The folder has the program's own name, so a search that checked names alone would return it
    // instead of the file inside.
    std::filesystem::create_directories(dir / "rtk");
    testing::write_file(dir / "rtk" / "rtk", "file");
    std::filesystem::create_directories(dir / "other");
    std::filesystem::create_symlink(dir / "rtk" / "rtk", dir / "other" / "link");
    auto found = installer::find_context_saver_binary(dir.path());
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(*found, dir / "rtk" / "rtk");

    testing::TempDir links;
    // The link has the right name and leads to a regular file, but the search doesn't accept
    // links, so a package can't pass off a file from elsewhere as its program.
    std::filesystem::create_symlink(dir / "rtk" / "rtk", links / "rtk");
    testing::TempDir deep;
    // Depth counts the file itself: six folders put rtk at level 7, which is out of reach, while
    // the five folders below put it at level 6, the last one searched.
    testing::write_file(deep / "1/2/3/4/5/6/rtk", "depth 7");
    testing::TempDir six;
    testing::write_file(six / "1/2/3/4/5/rtk", "depth 6");
    EXPECT_TRUE(installer::find_context_saver_binary(six.path()));
    for (const auto* tree : {&links, &deep}) {
        auto missing = installer::find_context_saver_binary(tree->path());
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error(), "Could not find rtk in the downloaded Context Saver package.");
    }
}

TEST(ContextSaverBinarySearchTest, InstallsTheProgramExecutableReplacingTheOldOne) {
    testing::TempDir dir;
    testing::write_file(dir / "new", "new program");
    testing::write_file(dir / "d" / "rtk", "old program");
    // The target already exists, so this covers an update as well as the copy itself.
    ASSERT_TRUE(installer::install_binary(dir / "new", dir / "d" / "rtk"));
    EXPECT_EQ(testing::read_file(dir / "d" / "rtk"), "new program");
    struct stat info {};
    ASSERT_EQ(::stat((dir / "d" / "rtk").c_str(), &info), 0);
    // The new file was written without asking for execute permission, so 0755 has to come from
    // install_binary.
    EXPECT_EQ(info.st_mode & 0777, 0755u);
}

TEST(ContextSaverReleaseTest, ChoosesThePlatformArchiveAndTheChecksumList) {
    // The tag starts with two v's and gives version "2", so all leading v's are stripped, not just
    // one. The archive's name appears twice with different addresses and sizes; the first entry is
    // the one chosen, hence size 100.
    const GitHubReleaseResponse release{"vv2",
                                        {{"checksums.txt", "https://x/sums", 10},
                                         {std::string(kAsset), "https://x/first", 100},
                                         {std::string(kAsset), "https://x/second", 200}}};
    auto chosen = release::resolve_release_asset(release, release::kPlatformAsset);
    ASSERT_TRUE(chosen) << chosen.error();
    EXPECT_EQ(chosen->version, "2");
    EXPECT_EQ(chosen->download_url, "https://x/first");
    EXPECT_EQ(chosen->checksum_url, "https://x/sums");
    EXPECT_EQ(chosen->size, 100u);
    EXPECT_TRUE(chosen->is_tar_gz);

    for (const auto& [tag, version] : std::vector<std::pair<std::string, std::string>>{
             {"v1.4.0", "1.4.0"}, {"1.4.0", "1.4.0"}}) {
        auto resolved =
            release::resolve_release_asset({tag, release.assets}, release::kPlatformAsset);
        EXPECT_EQ(resolved->version, version);
    }

    // Index 1 is an archive without its checksum list. The release is refused here, before a
    // download that could not be verified.
    auto no_sums =
        release::resolve_release_asset({"v1", {release.assets[1]}}, release::kPlatformAsset);
    ASSERT_FALSE(no_sums);
    EXPECT_EQ(no_sums.error(),
              "The latest Context Saver release is missing its verification file.");
    auto no_archive =
        release::resolve_release_asset({"v1", {release.assets[0]}}, release::kPlatformAsset);
    ASSERT_FALSE(no_archive);
    EXPECT_EQ(no_archive.error(),
              "The latest Context Saver release doesn't include a version for this device yet.");
}

} // namespace
} // namespace tarn::context_saver
