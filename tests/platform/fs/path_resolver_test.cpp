/*
 * Checks resolve_path, which turns a path into an absolute one with its links and ".." worked out,
 * and relative_below, which tells whether such a result lies under a root. The first tests build
 * small trees of links by hand. The parameterised ones take each row of a shared table of escape
 * attempts through the resolver, and then open the same text beneath the root without resolving it
 * first.
 */
#include "platform/fs/path_resolver.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <iterator>

#include "platform/fs/beneath.hpp"
#include "support/path_escapes.hpp"
#include "support/temp_dir.hpp"

namespace tarn::platform::fs {
namespace {

namespace stdfs = std::filesystem;
using tarn::testing::EscapeCase;
using tarn::testing::EscapeTree;
using tarn::testing::Expect;

// For paths that may not exist yet: names past the last existing one are kept as text, and a link
// in the last place is followed.
const ResolveOptions kMissingTail{.base = {}, .allow_missing_tail = true, .follow_last = true};

TEST(ResolvePath, WalksLinksAsTheKernelDoes) {
    tarn::testing::TempDir temp("tarn-resolve");
    // Expected paths start from the canonical folder, since the resolver also works out links in
    // the path leading to it.
    const auto real = stdfs::canonical(temp.path());
    stdfs::create_directories(temp / "a" / "b");
    stdfs::create_directory_symlink(temp / "a" / "b", temp / "to-b");
    // The link's text is read from the folder that holds the link: to-b leads to a/b, ".." climbs
    // to a, and x gives a/x. Cancelling "to-b/.." as text would give x in the top folder.
    stdfs::create_symlink("to-b/../x", temp / "relative-through");
    std::ofstream(temp / "a" / "file") << "x";
    const std::pair<stdfs::path, stdfs::path> cases[] = {
        // ".." after a link climbs from the link's target.
        {temp / "to-b" / ".." / "x", real / "a" / "x"},
        {temp / "relative-through", real / "a" / "x"},
        // A missing name and the ".." after it cancel out; walking resumes on disk.
        {temp / "missing" / ".." / "to-b" / "..", real / "a"},
        {temp / "missing" / "deeper" / "file", real / "missing" / "deeper" / "file"},
        {temp / "missing" / "deeper" / ".." / "file", real / "missing" / "file"},
        {temp / "a" / "file" / "below", real / "a" / "file" / "below"},
        {temp / "to-b" / "", real / "a" / "b"},
    };
    for (const auto& [input, expected] : cases) {
        auto resolved = resolve_path(input.native(), kMissingTail);
        ASSERT_TRUE(resolved.has_value()) << input << ": " << resolved.error().message;
        EXPECT_EQ(resolved->path, expected) << input;
    }
    EXPECT_TRUE(resolve_path((temp / "a" / "file").native())->exists);
    EXPECT_FALSE(resolve_path((temp / "missing").native(), kMissingTail)->exists);
}

// With follow_last off, "link" stays the link itself, but "link/" asks for the folder behind it
// and so gives "dir".
TEST(ResolvePath, KeepsALastLinkWhenAskedAndFollowsItBeforeASlash) {
    tarn::testing::TempDir temp("tarn-resolve");
    const auto real = stdfs::canonical(temp.path());
    stdfs::create_directories(temp / "dir");
    stdfs::create_directory_symlink("dir", temp / "link");
    const ResolveOptions keep{.base = {}, .allow_missing_tail = false, .follow_last = false};
    EXPECT_EQ(resolve_path((temp / "link").native(), keep)->path, real / "link");
    EXPECT_EQ(resolve_path((temp / "link").native() + "/", keep)->path, real / "dir");
}

TEST(ResolvePath, RelativePathsStartAtTheBase) {
    tarn::testing::TempDir temp("tarn-resolve");
    const auto real = stdfs::canonical(temp.path());
    stdfs::create_directories(temp / "base" / "sub");
    const ResolveOptions options{
        .base = temp / "base", .allow_missing_tail = true, .follow_last = true};
    EXPECT_EQ(resolve_path("sub/../new.txt", options)->path, real / "base" / "new.txt");
    // ".." at the top stays at the top. From /tmp/x/base the three steps climb base, x and tmp and
    // end at "/".
    EXPECT_EQ(resolve_path("../../..", options)->path, stdfs::path("/"));
}

TEST(ResolvePath, RefusesBadTextLoopsAndMissingNamesWhenNotAllowed) {
    tarn::testing::TempDir temp("tarn-resolve");
    stdfs::create_symlink("loop-b", temp / "loop-a");
    stdfs::create_symlink("loop-a", temp / "loop-b");
    // The path handed in is valid text and the bad byte sits in the link's target, so this refusal
    // shows that link texts are checked as well as the input.
    stdfs::create_symlink("bad\xff", temp / "bad-target");

    auto loop = resolve_path((temp / "loop-a").native(), kMissingTail);
    ASSERT_FALSE(loop.has_value());
    EXPECT_EQ(loop.error().code, ELOOP);
    EXPECT_EQ(loop.error().message, "Too many levels of symbolic links");

    // The length of 7 keeps the bytes after the NUL: 4 for "/tmp", 1 for the NUL and 2 for "/x".
    auto nul = resolve_path(std::string("/tmp\0/x", 7), kMissingTail);
    ASSERT_FALSE(nul.has_value());
    EXPECT_EQ(nul.error().refusal, TextRefusal::NulByte);
    EXPECT_EQ(nul.error().message, "the path holds a NUL byte");

    auto bad = resolve_path("/tmp/bad\xff", kMissingTail);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().refusal, TextRefusal::NotUtf8);
    EXPECT_EQ(bad.error().message, "the path is not valid UTF-8");
    EXPECT_EQ(resolve_path((temp / "bad-target").native(), kMissingTail).error().refusal,
              TextRefusal::NotUtf8);

    auto missing = resolve_path((temp / "missing" / "x").native());
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().code, ENOENT);
    // `at` is the last folder that was reached, the one in which "missing" was looked up, and not
    // the missing path.
    EXPECT_EQ(missing.error().at, stdfs::canonical(temp.path()));
    EXPECT_EQ(resolve_path("").error().code, ENOENT);
}

// Two kinds of empty answer differ: an empty path means the root itself and counts as below it,
// while nullopt means outside. "ws-evil" begins with the same letters as "ws" but is another
// component, so it is outside.
TEST(RelativeBelow, ComparesWholeComponents) {
    EXPECT_EQ(relative_below("/x/ws/a/b", "/x/ws"), stdfs::path("a/b"));
    EXPECT_EQ(relative_below("/x/ws", "/x/ws/"), stdfs::path());
    EXPECT_EQ(relative_below("/x/ws-evil/a", "/x/ws"), std::nullopt);
    EXPECT_EQ(relative_below("/x", "/x/ws"), std::nullopt);
    EXPECT_EQ(relative_below("/anything", "/"), stdfs::path("anything"));
}

// Stops at the end of the file and at a read error alike, returning what came before. It only
// serves to show what a wrongly opened file held.
std::string read_all(int fd) {
    std::string content;
    char buffer[256];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
        content.append(buffer, static_cast<std::size_t>(got));
    }
    return content;
}

class ResolverEscapes : public ::testing::TestWithParam<std::size_t> {
protected:
    // Must stay declared before `escape`: members are initialised in order of declaration, and the
    // cases are built from this tree.
    EscapeTree tree;
    EscapeCase escape = tarn::testing::escape_cases(tree).at(GetParam());
};

// The resolver is the guard: what it answers must lie below the root exactly when allowed.
TEST_P(ResolverEscapes, AdmitsExactlyThePathsBelowTheRoot) {
    if (escape.url) {
        GTEST_SKIP() << "the resolver takes no URLs";
    }
    auto resolved = resolve_path(escape.path, kMissingTail);
    // A path the resolver refuses counts as not inside. The test is whether the optional holds a
    // value, so the root itself, with its empty relative path, counts as inside.
    const bool inside = resolved && relative_below(resolved->path, tree.root());
    EXPECT_EQ(inside, escape.expected == Expect::Allowed)
        << (resolved ? resolved->path.string() : resolved.error().message);
}

// Opening the text as written beneath the root (both with openat2 and by the walk) never
// reaches a file outside it, links and ".." included.
TEST_P(ResolverEscapes, OpeningBeneathTheRootNeverLeavesIt) {
    // The closing slash keeps out siblings whose name merely begins with the root's name.
    const std::string prefix = tree.root().string() + "/";
    if (escape.url || !escape.path.starts_with(prefix)) {
        GTEST_SKIP() << "not a path below the root";
    }
    // Cut off as plain text, so links and ".." reach the openers unresolved.
    const stdfs::path relative = escape.path.substr(prefix.size());
    auto root = open_root(tree.root());
    ASSERT_TRUE(root.has_value());
    for (auto open : {open_beneath, open_beneath_by_walk}) {
        auto file = open(root->get(), relative, O_RDONLY, 0);
        // Only refused rows are checked. An allowed one may still fail here, because these openers
        // turn down links and ".." even where they stay inside the root.
        if (escape.expected == Expect::Refused) {
            EXPECT_FALSE(file.has_value()) << read_all(file->get());
        }
    }
}

// The parameter is an index and not a case, since the cases need a live tree and each test makes
// its own.
INSTANTIATE_TEST_SUITE_P(Table, ResolverEscapes,
                         ::testing::Range<std::size_t>(0, tarn::testing::escape_case_count()),
                         tarn::testing::escape_case_name);

} // namespace
} // namespace tarn::platform::fs
