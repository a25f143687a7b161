/*
 * Checks that file operations stay inside the home folder whatever form a path takes: dot-dot,
 * links, base directories, variables or file URLs. The first fixture builds a home and a sibling
 * folder on disk and asks the application's access tables for the scope; the later tests use a
 * hand-made scope with an escape tree or folders of their own. Refusals are checked twice, by the
 * error or failed result and by looking at the outside folder for changes. The last test repeats
 * the checks while a folder is being swapped for a link.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/extensions/fs_files.hpp"
#include "platform/extensions/fs_ops.hpp"
#include "platform/extensions/fs_paths.hpp"
#include "platform/shell/access_control.hpp"
#include "support/files.hpp"
#include "support/path_escapes.hpp"
#include "support/swap_race.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tarn::platform::extensions {
namespace {

namespace fs = std::filesystem;

constexpr int kHomeBase = static_cast<int>(BaseDirectory::Home);
constexpr int kTempBase = static_cast<int>(BaseDirectory::Temp);

using tarn::testing::write_file;

// A home folder and a sibling outside it, both real, with HOME pointing at the home folder and
// the application's real fs scope.
class FsScopeTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(home() / "notes");
        fs::create_directories(outside());
        // HOME is set before scope() asks AppPaths for the home folder, so the scope is built
        // around the temporary home and not the one of whoever runs the tests.
        home_variable_.emplace(tarn::testing::ScopedEnv::Changes{{"HOME", home().string()}});
        write_file(home() / "notes" / "a.txt", "inside");
        write_file(home() / ".hidden", "hidden");
        write_file(outside() / "secret.txt", "secret");
        fs::create_directory_symlink(outside(), home() / "link-out");
        // The target does not exist, so an ordinary write through this link would create a file
        // outside home.
        fs::create_symlink(outside() / "created-through-link.txt", home() / "dangling");
        fs::create_symlink(home() / "notes" / "a.txt", home() / "link-in");
        // The two links name each other. A link can be created before its target exists, so the
        // order does not matter.
        fs::create_symlink(home() / "loop-b", home() / "loop-a");
        fs::create_symlink(home() / "loop-a", home() / "loop-b");
    }

    fs::path home() const { return temp_.path() / "home"; }
    fs::path outside() const { return temp_.path() / "outside"; }

    PathScope scope() const {
        const shell::AccessControl acl;
        auto access = acl.decide("plugin:fs|read_file", "main", "main", true);
        // A refusal by the tables is recorded as a failure, and the empty access used in its place
        // lets the test run on without a crash.
        EXPECT_TRUE(access.has_value());
        const shell::AppPaths app_paths("Test");
        return PathScope(access.value_or(shell::ResolvedAccess{}), app_paths.home_dir().value(),
                         desktop_base_directories(app_paths));
    }

    PathArg at(const fs::path& path) const { return {path.string(), std::nullopt}; }

    testing::TempDir temp_{"tarn-fs-scope"};
    // An optional, because the variable can only be set once SetUp knows the path. Declared after
    // temp_, it is destroyed before the folder.
    std::optional<tarn::testing::ScopedEnv> home_variable_;
};

// Admits a home folder and all below it, for tests that pass their own home to PathScope and do
// not need the application's tables.
shell::ResolvedAccess home_scope() {
    return shell::ResolvedAccess{
        .command_scope = {},
        .global_scope = {.allow = {Json{{"path", "$HOME"}}, Json{{"path", "$HOME/**"}}},
                         .deny = {}}};
}

// Requires the error to speak of a forbidden path, since any failure, such as a missing file,
// would otherwise pass for a refusal. The ASSERT leaves only this helper; the calling test goes on
// with its next check.
template <class T> void expect_forbidden(const Result<T>& result, std::string_view what) {
    ASSERT_FALSE(result.has_value()) << what;
    EXPECT_NE(result.error().find("forbidden path"), std::string::npos)
        << what << ": " << result.error();
}

TEST_F(FsScopeTest, ReadsEscapingHomeAreRefused) {
    struct Case {
        const char* what;
        PathArg path;
    };
    // Some of these files exist and others need not, such as the one in the temporary folder. The
    // answer must be "forbidden" either way, so the scope has to decide before the file is opened.
    const Case cases[] = {
        {"dot-dot out of home", at(home() / "notes" / ".." / ".." / "outside" / "secret.txt")},
        {"link to a folder outside", at(home() / "link-out" / "secret.txt")},
        {"relative dot-dot under the home base", {"../outside/secret.txt", kHomeBase}},
        {"home variable then dot-dot", {"$HOME/../outside/secret.txt", std::nullopt}},
        {"the temporary folder", at(fs::path("/tmp") / "secret.txt")},
        {"the temporary base directory", {"secret.txt", kTempBase}},
        {"the system's files", at("/etc/passwd")},
    };
    const auto paths = scope();
    for (const auto& [what, path] : cases) {
        expect_forbidden(read_file(paths, path), what);
    }
}

TEST_F(FsScopeTest, PathsInsideHomeAreAdmitted) {
    struct Case {
        const char* what;
        PathArg path;
        const char* content;
    };
    // The content is compared as well, because an admitted path that resolved to the wrong file
    // would still read without error.
    const Case cases[] = {
        {"absolute path", at(home() / "notes" / "a.txt"), "inside"},
        {"hidden file", at(home() / ".hidden"), "hidden"},
        {"link that stays inside", at(home() / "link-in"), "inside"},
        {"home base directory", {"notes/a.txt", kHomeBase}, "inside"},
        {"home variable", {"$HOME/notes/a.txt", std::nullopt}, "inside"},
        {"dot-dot that stays inside", at(home() / "notes" / ".." / "notes" / "a.txt"), "inside"},
        {"file URL", {"file://" + (home() / ".hidden").string(), std::nullopt}, "hidden"},
    };
    const auto paths = scope();
    for (const auto& [what, path, expected] : cases) {
        auto content = read_file(paths, path);
        ASSERT_TRUE(content.has_value()) << what << ": " << content.error();
        EXPECT_EQ(*content, expected) << what;
    }
}

// Each refusal is followed by a look outside, since an operation could report an error after it
// had already created something there.
TEST_F(FsScopeTest, WritesThroughLinksOutsideHomeCreateNothing) {
    const auto paths = scope();
    expect_forbidden(write_file(paths, at(home() / "dangling"), "x", {}), "dangling link");
    EXPECT_FALSE(fs::exists(outside() / "created-through-link.txt"));

    expect_forbidden(write_file(paths, at(home() / "link-out" / "new.txt"), "x", {}),
                     "new file under a linked folder");
    EXPECT_FALSE(fs::exists(outside() / "new.txt"));

    // The recursive flag is set, so a folder maker that walks the path itself must not step
    // through the link either.
    expect_forbidden(make_dir(paths, at(home() / "link-out" / "made"), true, std::nullopt),
                     "folder under a linked folder");
    EXPECT_FALSE(fs::exists(outside() / "made"));

    // Here the source is inside and the target outside; the copy below has it the other way round.
    // Both ends of a two-path operation have to be checked.
    expect_forbidden(
        rename_path(paths, at(home() / "notes" / "a.txt"), at(outside() / "moved.txt")),
        "rename out of home");
    expect_forbidden(copy_file(paths, at(outside() / "secret.txt"), at(home() / "copy.txt")),
                     "copy into home");
    // The refused rename must not have removed its source, and the refused copy must not have left
    // a partial target.
    EXPECT_EQ(tarn::testing::read_file(home() / "notes" / "a.txt"), "inside");
    EXPECT_FALSE(fs::exists(home() / "copy.txt"));
    EXPECT_EQ(tarn::testing::read_file(outside() / "secret.txt"), "secret");
}

TEST_F(FsScopeTest, LinksThemselvesLiveInHome) {
    const auto paths = scope();
    // Without following, stat describes the link itself, which lies in home and is admitted. The
    // same path is refused two lines on, once the link is followed.
    auto link = stat_path(paths, at(home() / "link-out"), false);
    ASSERT_TRUE(link.has_value()) << link.error();
    EXPECT_TRUE(link->is_symlink);
    expect_forbidden(stat_path(paths, at(home() / "link-out"), true), "stat follows the link");

    // Removing the link leaves its target alone.
    ASSERT_TRUE(remove_path(paths, at(home() / "link-out"), true).has_value());
    // The status is read without following, so this shows that the link itself is gone and not
    // merely that its target is missing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(home() / "link-out")));
    EXPECT_EQ(tarn::testing::read_file(outside() / "secret.txt"), "secret");
}

TEST_F(FsScopeTest, LinkLoopsAndBadBaseDirectoriesAreClearErrors) {
    const auto paths = scope();
    // Following loop-a leads to loop-b and back, so resolving has to stop with an error and not
    // run on.
    auto looped = read_file(paths, at(home() / "loop-a"));
    ASSERT_FALSE(looped.has_value());
    EXPECT_NE(looped.error().find("too many levels of symbolic links"), std::string::npos);

    // The number 99 names no base directory. It must fail with its own message and not be taken as
    // "no base".
    auto unknown = read_file(paths, {"a.txt", 99});
    ASSERT_FALSE(unknown.has_value());
    EXPECT_NE(unknown.error().find("unknown base directory 99"), std::string::npos);

    auto variable = read_file(paths, {"$NOWHERE/a.txt", std::nullopt});
    ASSERT_FALSE(variable.has_value());
    EXPECT_NE(variable.error().find("unknown base directory variable $NOWHERE"), std::string::npos);
}

// The shared escape table against the scope, with the escape tree's root as the home folder.
class FsScopeEscapes : public ::testing::TestWithParam<std::size_t> {
protected:
    tarn::testing::EscapeTree tree;
    // The members are built in this order: the tree first, then the case that refers to paths in
    // it, then the scope on its root. Each test instance gets a fresh tree, and at() throws for an
    // index past the table.
    tarn::testing::EscapeCase escape = tarn::testing::escape_cases(tree).at(GetParam());
    PathScope scope{home_scope(), tree.root(),
                    [](BaseDirectory) { return std::optional<fs::path>(); }};
};

TEST_P(FsScopeEscapes, TheScopeAdmitsExactlyThePathsBelowHome) {
    // Comparing the two booleans catches both faults: an escape that is admitted and a path below
    // home that is refused.
    auto resolved = scope.resolve(escape.path, std::nullopt);
    EXPECT_EQ(resolved.has_value(), escape.expected == tarn::testing::Expect::Allowed)
        << (resolved ? resolved->real.string() : resolved.error());
}

TEST_P(FsScopeEscapes, RefusedPathsTouchNothingOutside) {
    if (escape.expected == tarn::testing::Expect::Allowed) {
        GTEST_SKIP() << "admitted";
    }
    // The outside is listed before and after, so a file created, or one missing afterwards, is
    // noticed whatever its name.
    const auto before = tree.outside_files();
    const PathArg path{escape.path, std::nullopt};
    // The read-only calls come first and the ones that could change the disk after them; all get
    // the same path and all must fail.
    EXPECT_FALSE(read_file(scope, path).has_value());
    EXPECT_FALSE(read_dir(scope, path).has_value());
    EXPECT_FALSE(stat_path(scope, path, true).has_value());
    EXPECT_FALSE(write_file(scope, path, "written", {}).has_value());
    EXPECT_FALSE(make_dir(scope, path, true, std::nullopt).has_value());
    EXPECT_FALSE(truncate_path(scope, path, 0).has_value());
    EXPECT_FALSE(open_file(scope, path, {.write = true, .create = true}).has_value());
    EXPECT_EQ(tree.outside_files(), before);
    EXPECT_FALSE(fs::exists(tree.outside() / "planted.txt"));
}

// The range excludes its end, so the indexes run from 0 to the count minus one and cover the whole
// table, one test per case.
INSTANTIATE_TEST_SUITE_P(Table, FsScopeEscapes,
                         ::testing::Range<std::size_t>(0, tarn::testing::escape_case_count()),
                         tarn::testing::escape_case_name);

// ~/evil links to a folder outside home; a missing name and ".." in front of it used to fold
// away lexically and leave the link unresolved.
TEST(FsScopeFault, ALinkBehindAMissingNameAndDotDotIsRefused) {
    tarn::testing::TempDir temp("tarn-fs-evil");
    // The temporary folder may itself be reached through a link. Taking its canonical form leaves
    // "evil" as the only link in the paths below.
    const fs::path home = fs::canonical(temp.path()) / "home";
    const fs::path elsewhere = fs::canonical(temp.path()) / "elsewhere";
    fs::create_directories(home);
    fs::create_directories(elsewhere);
    tarn::testing::write_file(elsewhere / "secret.txt", "secret");
    fs::create_directory_symlink(elsewhere, home / "evil");
    const PathScope scope(home_scope(), home,
                          [](BaseDirectory) { return std::optional<fs::path>(); });
    const auto at = [&](const std::string& tail) {
        // Joining paths does not fold "..", so the scope receives the text as written, with the
        // missing folder still in it.
        return PathArg{(home / "nonexistent" / ".." / "evil").string() + tail, std::nullopt};
    };
    expect_forbidden(read_file(scope, at("/secret.txt")), "read_text_file");
    expect_forbidden(write_file(scope, at("/secret.txt"), "x", {}), "write_text_file");
    // The target of this write does not exist yet, so there is no real path to resolve for the
    // file itself; the refusal has to come from its parent folder.
    expect_forbidden(write_file(scope, at("/new.txt"), "x", {}), "write_text_file of a new file");
    expect_forbidden(make_dir(scope, at("/made"), false, std::nullopt), "mkdir");
    expect_forbidden(read_dir(scope, at("")), "read_dir");
    EXPECT_EQ(tarn::testing::read_file(elsewhere / "secret.txt"), "secret");
    EXPECT_FALSE(fs::exists(elsewhere / "new.txt"));
    EXPECT_FALSE(fs::exists(elsewhere / "made"));
}

// A folder swapped for a link to the outside while reads and writes run through it: each
// operation acts on what was checked, so the outside is never reached.
TEST(FsScopeFault, AFolderSwappedForALinkAfterTheCheckIsNeverFollowedOut) {
    tarn::testing::EscapeTree tree;
    // The folder "away" holds a harmless file with the same name as the one outside, so the
    // content that is read tells which of the two was reached.
    fs::create_directories(tree.root() / "away");
    tarn::testing::write_file(tree.root() / "away" / "target.txt", "inside");
    tarn::testing::write_file(tree.outside() / "target.txt", "secret");
    const PathScope scope(home_scope(), tree.root(),
                          [](BaseDirectory) { return std::optional<fs::path>(); });
    const PathArg target{(tree.root() / "swap" / "target.txt").string(), std::nullopt};
    const PathArg written{(tree.root() / "swap" / "written.txt").string(), std::nullopt};
    int reads = 0;
    {
        tarn::testing::FolderSwapper swapper(tree.root() / "swap", tree.root() / "away",
                                             tree.outside());
        // The loop runs at least 3000 rounds and goes on until 200 swaps have happened, so a slow
        // swapper still gets enough chances to strike between check and use.
        for (int i = 0; i < 3000 || swapper.swaps() < 200; ++i) {
            auto content = read_file(scope, target);
            // A refused read counts as empty text and is fine; only the outside content fails the
            // test.
            ASSERT_NE(content.value_or(""), "secret") << "after " << i << " reads";
            reads += content.has_value() ? 1 : 0;
            (void)write_file(scope, written, "x", {});
            // The write may succeed or be refused depending on the moment, so its result is
            // dropped and only its effect outside is checked.
            ASSERT_FALSE(fs::exists(tree.outside() / "written.txt")) << "after " << i;
        }
    }
    // The swapper is gone by now. At least one successful read shows that the loop did not pass
    // merely because everything was refused.
    EXPECT_GT(reads, 0);
    EXPECT_EQ(tarn::testing::read_file(tree.outside() / "target.txt"), "secret");
}

} // namespace
} // namespace tarn::platform::extensions
