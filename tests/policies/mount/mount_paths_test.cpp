/*
 * Covers the path helpers, from pure text work to lookups on disk. normalize_path,
 * resolve_path_against_workspace and path_starts_with are tried on invented paths, while
 * canonicalize_with_missing_tail runs against real folders and links in a temporary directory. The
 * disk tests expect links to be followed even where the target does not exist yet.
 */
#include "policies/mount/paths.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include <fmt/format.h>

#include "support/temp_dir.hpp"

namespace tarn::policies::mount {
namespace {

namespace fs = std::filesystem;
using tarn::testing::TempDir;

TEST(NormalizePath, FoldsDotsLexically) {
    // A ".." with nothing left to remove is dropped, for relative paths too: "../../x" gives "x",
    // where the standard lexically_normal would keep the dots. A path that folds away entirely
    // becomes ".", or "/" if it was absolute.
    const std::pair<const char*, const char*> cases[] = {
        {"/a/b/../c", "/a/c"},
        {"/a/./b/", "/a/b"},
        {"/../..", "/"},
        {"/a/../../b", "/b"},
        {"a/../..", "."},
        {"../../x", "x"},
        {"", "."},
        {".", "."},
        {"a//b///c", "a/b/c"},
        {"/ü/ñ/../é", "/ü/é"},
        {"/w/sub/../file", "/w/file"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(normalize_path(input).string(), expected) << input;
    }
}

TEST(ResolvePathAgainstWorkspace, JoinsRelativePathsOnly) {
    // From /w/proj two ".." reach the root and the other two have no effect, giving /etc/passwd. A
    // result outside the workspace is returned, not refused, so containment needs its own check.
    const std::pair<const char*, const char*> cases[] = {
        {"file", "/w/proj/file"},
        {"../other/file", "/w/other/file"},
        {"sub/../file", "/w/proj/file"},
        {"../../../../etc/passwd", "/etc/passwd"},
        {"/abs/../x", "/x"},
        {".", "/w/proj"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(resolve_path_against_workspace(input, "/w/proj").string(), expected) << input;
    }
}

TEST(PathStartsWith, ComparesWholeComponents) {
    EXPECT_TRUE(path_starts_with("/data/x", "/data"));
    EXPECT_TRUE(path_starts_with("/data", "/data"));
    // A plain string prefix test would accept this sibling folder.
    EXPECT_FALSE(path_starts_with("/data-secrets", "/data"));
    EXPECT_FALSE(path_starts_with("/dat", "/data"));
    EXPECT_TRUE(path_starts_with("/x", "/"));
}

class CanonicalizeTest : public ::testing::Test {
protected:
    TempDir temp;
    // Must stay declared after temp, since members are initialised in that order. The temporary
    // directory may itself lie behind a link, so expected paths are built from its canonical form.
    fs::path real = fs::canonical(temp.path());

    void SetUp() override {
        fs::create_directories(temp / "ws" / "dir");
        fs::create_directories(temp / "outside");
        std::ofstream(temp / "ws" / "file.txt") << "x";
    }
};

TEST_F(CanonicalizeTest, ResolvesTheExistingPartAndKeepsTheMissingTail) {
    fs::create_directory_symlink(temp / "outside", temp / "ws" / "out-link");
    fs::create_directory_symlink("dir", temp / "ws" / "rel-link");
    // A relative link target counts from the folder holding the link. In "missing/../../outside"
    // the first ".." cancels the missing name and the second leaves ws. A name below a regular
    // file is kept as a missing tail.
    const std::pair<fs::path, fs::path> cases[] = {
        {temp / "ws" / "dir", real / "ws" / "dir"},
        {temp / "ws" / "new" / "deeper" / "f.txt", real / "ws" / "new" / "deeper" / "f.txt"},
        {temp / "ws" / "out-link" / "new.txt", real / "outside" / "new.txt"},
        {temp / "ws" / "rel-link" / "a" / "b", real / "ws" / "dir" / "a" / "b"},
        {temp / "ws" / "missing" / ".." / ".." / "outside", real / "outside"},
        {temp / "ws" / "file.txt" / "below", real / "ws" / "file.txt" / "below"},
        {temp / "ws" / "Grüße" / "日本.txt", real / "ws" / "Grüße" / "日本.txt"},
    };
    for (const auto& [input, expected] : cases) {
        auto resolved = canonicalize_with_missing_tail(input);
        ASSERT_TRUE(resolved.has_value()) << input << ": " << resolved.error();
        EXPECT_EQ(*resolved, expected) << input;
    }
}

// An existence check that follows links reports a dangling link as missing. Keeping its name as
// part of the tail would give a path inside ws, although creating a file there would write to the
// link's target.
TEST_F(CanonicalizeTest, FollowsDanglingLinksToWhereTheyPoint) {
    fs::create_symlink(temp / "outside" / "planted.txt", temp / "ws" / "abs-dangling");
    fs::create_symlink("../outside/rel.txt", temp / "ws" / "rel-dangling");
    fs::create_symlink("chain-2", temp / "ws" / "chain-1");
    // The folder "deep" is missing as well, so the end of the chain has a missing tail of its own.
    fs::create_symlink(temp / "outside" / "deep" / "x", temp / "ws" / "chain-2");
    fs::create_symlink("new-inside.txt", temp / "ws" / "inside-dangling");
    const std::pair<fs::path, fs::path> cases[] = {
        {temp / "ws" / "abs-dangling", real / "outside" / "planted.txt"},
        {temp / "ws" / "rel-dangling", real / "outside" / "rel.txt"},
        {temp / "ws" / "chain-1", real / "outside" / "deep" / "x"},
        {temp / "ws" / "inside-dangling", real / "ws" / "new-inside.txt"},
    };
    for (const auto& [input, expected] : cases) {
        auto resolved = canonicalize_with_missing_tail(input);
        ASSERT_TRUE(resolved.has_value()) << input << ": " << resolved.error();
        EXPECT_EQ(*resolved, expected) << input;
    }
}

TEST_F(CanonicalizeTest, RefusesLinkLoopsAndNulBytes) {
    fs::create_symlink("loop-b", temp / "ws" / "loop-a");
    fs::create_symlink("loop-a", temp / "ws" / "loop-b");
    auto loop = canonicalize_with_missing_tail(temp / "ws" / "loop-a" / "x");
    ASSERT_FALSE(loop.has_value());
    // Only the start and the reason are pinned, leaving open which path of the loop is named
    // between them.
    EXPECT_TRUE(loop.error().starts_with("Cannot resolve path '")) << loop.error();
    EXPECT_TRUE(loop.error().ends_with("': Too many levels of symbolic links")) << loop.error();

    // The length 4 is given because construction from a bare literal would stop at the NUL and
    // lose "\0b".
    const std::string with_nul = (temp / "ws").string() + std::string("/a\0b", 4);
    auto nul = canonicalize_with_missing_tail(with_nul);
    ASSERT_FALSE(nul.has_value());
    EXPECT_EQ(nul.error(), fmt::format("Cannot resolve path '{}'", with_nul));
}

// Neither name exists, so there is no existing part to resolve from, and the working directory is
// not put in its place.
TEST(CanonicalizeWithMissingTail, ARelativePathThatRunsOutFails) {
    auto resolved = canonicalize_with_missing_tail("no-such-folder-here/x");
    ASSERT_FALSE(resolved.has_value());
    EXPECT_EQ(resolved.error(), "Cannot resolve path 'no-such-folder-here/x'");
}

}  // namespace
}  // namespace tarn::policies::mount
