/*
 * Checks path validation against a real directory tree on disk, with links that lead both within
 * and out of the workspace. The table tests send each row through a validator and compare the
 * outcome with an exact canonical path or an exact error text, so a refusal for the wrong reason
 * fails as well. The fixture base supplies the temporary root and the path names, SetUp fills the
 * tree, and a test may add entries before it validates. The remaining tests match patterns, run a
 * shared table of escapes, and validate repeatedly while a folder is being swapped.
 */
#include "policies/mount/validation.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "mount_tree_fixture.hpp"
#include "policies/mount/blocked.hpp"
#include "policies/mount/paths.hpp"
#include "support/path_escapes.hpp"
#include "support/swap_race.hpp"

namespace tarn::policies::mount {
namespace {

namespace fs = std::filesystem;

using testing::default_patterns;

// A root `data` holding the workspace `data/ws`, a sibling `data-secrets`, and `outside` that no
// root admits, with links of every kind leading out of the workspace.
class MountValidationTest : public testing::MountTreeTest {
protected:
    // The base class only computes the names `data`, `ws` and `outside`; create_directories makes
    // missing parents, so these folders come into being with their first child. The folders must
    // come before the files, since ofstream creates no folder and would fail here without a
    // message.
    void SetUp() override {
        fs::create_directories(ws / "dir");
        fs::create_directories(ws / "Ünïcødé");
        fs::create_directories(data / "other");
        fs::create_directories(real / "data-secrets");
        fs::create_directories(outside / ".ssh");
        fs::create_directories(real / "ws-other");
        std::ofstream(ws / "file.txt") << "x";
        std::ofstream(ws / "dir" / "inner.txt") << "x";
        std::ofstream(ws / "Ünïcødé" / "日本.txt") << "x";
        std::ofstream(outside / "secret.txt") << "x";
        fs::create_directory_symlink(outside, ws / "link-out");
        fs::create_symlink(outside / "secret.txt", ws / "link-file-out");
        // Neither this target nor the next one exists, which creating a symlink does not check. A
        // write through `dangling-out` would create a file outside, while `dangling-in` holds a
        // relative target and so leads to ws/newfile.txt.
        fs::create_symlink(outside / "new.txt", ws / "dangling-out");
        fs::create_symlink("newfile.txt", ws / "dangling-in");
        fs::create_directory_symlink(ws / "dir", ws / "link-in");
        fs::create_directory_symlink(outside / ".ssh", ws / "keys");
        // This link lies in the root beside the workspace: its name is under `data`, its target is
        // not.
        fs::create_directory_symlink(outside, data / "escape");
    }

    std::string p(const fs::path& path) const { return path.string(); }
};

// One row of a path table: the path as a caller passes it, relative to the workspace or absolute,
// and the two options handed on to the validator.
struct PathCase {
    std::string path;
    // When false, trailing parts may be missing, as for a file about to be written:
    // `new/dir/file.txt` is then accepted although `new` does not exist.
    bool must_exist;
    PathKind kind;
    // The canonical path on success, the error text on failure.
    std::string expected;
};

TEST_F(MountValidationTest, PathsInsideTheWorkspace) {
    // `sub/../file.txt` passes although there is no `sub`: the dots are folded in the text first,
    // which leaves ws/file.txt. Links are replaced by what they point to, so `link-in/inner.txt`
    // gives ws/dir/inner.txt, and `dangling-in` gives its missing target ws/newfile.txt and not
    // its own name.
    const PathCase cases[] = {
        {"file.txt", true, PathKind::File, p(ws / "file.txt")},
        {"dir", true, PathKind::Directory, p(ws / "dir")},
        {".", true, PathKind::Directory, p(ws)},
        {"sub/../file.txt", true, PathKind::File, p(ws / "file.txt")},
        {"../ws/file.txt", true, PathKind::File, p(ws / "file.txt")},
        {p(ws / "file.txt"), true, PathKind::Any, p(ws / "file.txt")},
        {"new/dir/file.txt", false, PathKind::File, p(ws / "new" / "dir" / "file.txt")},
        {"not-yet", false, PathKind::Directory, p(ws / "not-yet")},
        {"link-in/inner.txt", true, PathKind::File, p(ws / "dir" / "inner.txt")},
        {"dangling-in", false, PathKind::File, p(ws / "newfile.txt")},
        {"Ünïcødé/日本.txt", true, PathKind::File, p(ws / "Ünïcødé" / "日本.txt")},
    };
    for (const auto& c : cases) {
        auto result = validate_path_in_workspace(c.path, p(ws), allowlist, c.must_exist, c.kind);
        // ASSERT ends the test at a bad row, so the dereference below never meets an error. The
        // streamed text is evaluated only on failure, so error() is not called on a result that
        // holds a value.
        ASSERT_TRUE(result.has_value()) << c.path << ": " << result.error();
        EXPECT_EQ(*result, c.expected) << c.path;
    }
}

TEST_F(MountValidationTest, EscapesAndWrongKindsAreRefused) {
    // The message names the resolved location and not the text passed in: `link-out/new.txt` is
    // reported as outside/new.txt.
    const auto outside_of = [](const fs::path& path) {
        return fmt::format("Path '{}' is outside the workspace", path.string());
    };
    // The rows also pin the order of the checks. `../other/missing` is outside, yet with
    // must_exist it is reported as missing, so existence is decided first. `dangling-out` is
    // therefore missing under its own name when it must exist, and outside at its target when it
    // need not. `dir/../../ws-other/x` folds to data/ws-other/x, which begins with the text of
    // data/ws, so only a comparison by whole components refuses it. `link-in` shows that the kind
    // of an existing entry is checked even when existence is not required.
    const PathCase cases[] = {
        // Lexical escapes, also after "..": the folded path is what is checked.
        {"../other/file", false, PathKind::File, outside_of(data / "other" / "file")},
        {"../../../../../../../../etc/passwd", true, PathKind::File, outside_of("/etc/passwd")},
        {"/etc/passwd", true, PathKind::File, outside_of("/etc/passwd")},
        {"dir/../../ws-other/x", false, PathKind::Any, outside_of(data / "ws-other" / "x")},
        {p(real / "ws-other"), true, PathKind::Any, outside_of(real / "ws-other")},
        // A link inside the workspace leading out: reading through it, writing a new file below
        // it, writing through a dangling link, and a link to a file.
        {"link-out/secret.txt", true, PathKind::File, outside_of(outside / "secret.txt")},
        {"link-out/new.txt", false, PathKind::File, outside_of(outside / "new.txt")},
        {"link-out", true, PathKind::Directory, outside_of(outside)},
        {"dangling-out", false, PathKind::File, outside_of(outside / "new.txt")},
        {"link-file-out", true, PathKind::File, outside_of(outside / "secret.txt")},
        // Blocked names, in the text or only after resolving a link.
        {".ssh/config", false, PathKind::Any,
         fmt::format("Path '{}' matches a blocked pattern", p(ws / ".ssh" / "config"))},
        {"keys/id", false, PathKind::Any,
         fmt::format("Path '{}' matches a blocked pattern", p(outside / ".ssh" / "id"))},
        {"deploy/Server.KEY", false, PathKind::Any,
         fmt::format("Path '{}' matches a blocked pattern", p(ws / "deploy" / "Server.KEY"))},
        // Existence and kind.
        {"missing.txt", true, PathKind::File,
         fmt::format("Path '{}' does not exist", p(ws / "missing.txt"))},
        {"dangling-out", true, PathKind::File,
         fmt::format("Path '{}' does not exist", p(ws / "dangling-out"))},
        {"../other/missing", true, PathKind::File,
         fmt::format("Path '{}' does not exist", p(data / "other" / "missing"))},
        {"dir", true, PathKind::File, fmt::format("Path '{}' is not a file", p(ws / "dir"))},
        {"link-in", false, PathKind::File,
         fmt::format("Path '{}' is not a file", p(ws / "link-in"))},
        {"file.txt", true, PathKind::Directory,
         fmt::format("Path '{}' is not a directory", p(ws / "file.txt"))},
    };
    for (const auto& c : cases) {
        auto result = validate_path_in_workspace(c.path, p(ws), allowlist, c.must_exist, c.kind);
        ASSERT_FALSE(result.has_value()) << c.path << " gave " << *result;
        EXPECT_EQ(result.error(), c.expected) << c.path;
    }
}

TEST_F(MountValidationTest, AResultThatIsNotUtf8IsRefused) {
    // The byte 0xFF occurs nowhere in valid UTF-8, but a Linux file name may hold it, so the
    // folder can really be created.
    const std::string name = "bad\xff";
    fs::create_directories(ws / name);
    auto result = validate_path_in_workspace(p(ws / "dir") + "/../" + name, p(ws), allowlist, true,
                                             PathKind::Any);
    ASSERT_TRUE(result.has_value() == false);
    // The error text itself stays valid UTF-8: the bad byte appears in it as the replacement
    // character U+FFFD.
    EXPECT_EQ(result.error(), fmt::format("Path '{}' is not valid UTF-8", p(ws / "bad\uFFFD")));
}

TEST_F(MountValidationTest, WorkspacesMustLieUnderAnAllowedRoot) {
    struct Case {
        std::string workspace;
        MountAllowlist allowlist;
        // Empty when the workspace must be accepted; the result is then compared with its
        // canonical path.
        std::optional<std::string> error;
    };
    // This link serves once as a way to the workspace and once as the root itself, so both sides
    // have to be resolved before they are compared.
    fs::create_directory_symlink(data, real / "data-link");
    fs::create_directories(data / "MySecretsDir");
    // The `*` root admits `outside`, which no other root here does, but it does not lift the
    // blocked patterns: outside/.ssh is still refused.
    const MountAllowlist everything{{{"*", true, std::nullopt}}, default_patterns()};
    const MountAllowlist nothing{{}, default_patterns()};
    // The first root does not exist and must be passed over without failing the whole list. The
    // second then admits the workspace, although it is not writable.
    const MountAllowlist missing_root{
        {{p(real / "gone"), true, std::nullopt}, {data.string(), false, std::nullopt}}, {}};
    const MountAllowlist linked_root{{{p(real / "data-link"), true, std::nullopt}}, {}};
    // A pattern may match in the middle of a name: `Secrets` blocks `MySecretsDir`, which lies
    // under an allowed root.
    const MountAllowlist secrets{{{data.string(), true, std::nullopt}}, {"Secrets"}};
    // `data-secrets` begins with the text of the root `data` and is refused all the same, because
    // a root covers whole path components only. `data/escape` lies under the root by name, but is
    // judged and reported by its target, `outside`.
    const Case cases[] = {
        {p(ws), allowlist, std::nullopt},
        {p(data), allowlist, std::nullopt},
        {p(real / "data-link" / "ws"), allowlist, std::nullopt},
        {p(ws), linked_root, std::nullopt},
        {p(ws), missing_root, std::nullopt},
        {p(outside), everything, std::nullopt},
        {p(real / "data-secrets"), allowlist,
         fmt::format("Path '{}' is not under any allowed root", p(real / "data-secrets"))},
        {p(data / "escape"), allowlist,
         fmt::format("Path '{}' is not under any allowed root", p(outside))},
        {p(ws), nothing, fmt::format("Path '{}' is not under any allowed root", p(ws))},
        {p(data / "MySecretsDir"), secrets,
         fmt::format("Path '{}' matches a blocked pattern", p(data / "MySecretsDir"))},
        {p(outside / ".ssh"), everything,
         fmt::format("Path '{}' matches a blocked pattern", p(outside / ".ssh"))},
        {p(data / "nope"), allowlist,
         fmt::format("Cannot resolve path '{}': No such file or directory", p(data / "nope"))},
    };
    for (const auto& c : cases) {
        auto result = validate_workspace(c.workspace, c.allowlist);
        if (c.error) {
            ASSERT_FALSE(result.has_value()) << c.workspace;
            EXPECT_EQ(result.error(), *c.error) << c.workspace;
        } else {
            ASSERT_TRUE(result.has_value()) << c.workspace << ": " << result.error();
            // The accepted workspaces all exist, which canonical needs, as it throws for a missing
            // path.
            EXPECT_EQ(*result, p(fs::canonical(c.workspace)));
        }
    }
    // Only the start of the message is compared here; the reason after the colon is left open,
    // unlike in the table.
    EXPECT_TRUE(validate_workspace("", everything).error().starts_with("Cannot resolve path '': "));
    // The path check starts with the same workspace check.
    EXPECT_EQ(
        validate_path_in_workspace("x", p(real / "data-secrets"), allowlist, false, PathKind::Any)
            .error(),
        fmt::format("Path '{}' is not under any allowed root", p(real / "data-secrets")));
}

// The directory must exist, be a directory and match no blocked pattern, but it need not lie under
// the workspace or a root: `outside` is accepted.
TEST_F(MountValidationTest, HostShellDirectoryMayLieOutsideTheWorkspace) {
    EXPECT_EQ(validate_host_shell_cwd(p(outside), p(ws), allowlist).value(), p(outside));
    // A relative directory starts at the workspace and links are followed, so `link-in` gives
    // ws/dir.
    EXPECT_EQ(validate_host_shell_cwd("link-in", p(ws), allowlist).value(), p(ws / "dir"));
    EXPECT_EQ(validate_host_shell_cwd("file.txt", p(ws), allowlist).error(),
              fmt::format("Path '{}' is not a directory", p(ws / "file.txt")));
    EXPECT_EQ(validate_host_shell_cwd("missing", p(ws), allowlist).error(),
              fmt::format("Path '{}' does not exist", p(ws / "missing")));
    EXPECT_EQ(validate_host_shell_cwd("keys", p(ws), allowlist).error(),
              fmt::format("Path '{}' matches a blocked pattern", p(outside / ".ssh")));
    // Here `.` is an existing directory; the refusal comes from the workspace, which must lie
    // under a root even though the directory need not.
    EXPECT_EQ(validate_host_shell_cwd(".", p(real / "data-secrets"), allowlist).error(),
              fmt::format("Path '{}' is not under any allowed root", p(real / "data-secrets")));
}

TEST_F(MountValidationTest, PolicyBlockingLooksAtTheTextAndTheRealLocation) {
    // The list has no roots and does not name `.ssh` or `.envrc`, yet both are blocked below: some
    // names are built into the check. The spaces around `Tokens` are dropped, or `api-TOKENS.json`
    // would not match.
    MountAllowlist custom{{}, {"  Tokens  ", ""}};
    // `keys/new-file` does not exist and is still blocked through the target of `keys`, so the
    // real location has to be worked out for missing files too. `link-out/secret.txt` leads
    // outside but is not blocked, since this check is about names and not about roots.
    const std::pair<std::string, bool> cases[] = {
        {"/x/.ssh", true},
        {"/X/.SSH/config", true},
        {"/nope/plain.txt", false},
        {"/srv/app/.envrc", true},
        {"/data/api-TOKENS.json", true},
        {p(ws / "keys"), true},
        {p(ws / "keys" / "new-file"), true},
        {p(ws / "file.txt"), false},
        {p(ws / "link-out" / "secret.txt"), false},
    };
    for (const auto& [path, blocked] : cases) {
        EXPECT_EQ(is_path_blocked_by_policy(path, custom), blocked) << path;
    }
}

// Each row goes through the prepared set and through the check that takes the raw patterns, so a
// rule changed in only one of them shows up as a failing row.
TEST(BlockedPatterns, PreparedOnceGiveTheVerdictsOfTheCheckOfOnePath) {
    // The last pattern is blank and has to be dropped after trimming: as an empty text it would be
    // found in every path, and /nope/plain.txt would be blocked.
    const std::vector<std::string> patterns = {"  Tokens  ", "", "ΣΕΚΡΕΤ", "   "};
    const BlockedPatterns prepared(patterns);
    // `σεκρετ` is found by the pattern `ΣΕΚΡΕΤ`, so case is ignored beyond ASCII too. A byte that
    // is not UTF-8 neither hides a match later in the path nor causes one: bad\xFF/tokens is
    // blocked, bad\xFF/plain is not.
    const std::pair<const char*, bool> cases[] = {
        {"/x/.ssh", true},
        {"/X/.SSH/config", true},
        {"/srv/app/.envrc", true},
        {"/data/api-TOKENS.json", true},
        {"/data/σεκρετ/a", true},
        {"/data/Server.KEY", true},
        {"/nope/plain.txt", false},
        {"/data/token", false},
        {"/data/bad\xFF/tokens", true},
        {"/data/bad\xFF/plain", false},
    };
    for (const auto& [path, blocked] : cases) {
        EXPECT_EQ(prepared.blocks(path), blocked) << path;
        EXPECT_EQ(validate_unblocked_path(path, patterns).has_value(), !blocked) << path;
    }
    // An empty list must not turn into a match on everything.
    EXPECT_FALSE(BlockedPatterns({}).blocks("/nope/plain.txt"));
}

TEST(MatchesCustomBlockedPattern, IsAPlainCaseFreeSubstringTest) {
    // A star has no special meaning: `*.pem` matches a path that holds these five characters and
    // leaves cert.pem alone.
    const std::vector<std::string> patterns = {"secrets", "*.pem", "  "};
    const std::pair<const char*, bool> cases[] = {
        {"/data/secrets/a.txt", true}, {"/data/MySecretsFile", true}, {"/data/secret", false},
        {"/data/cert.pem", false},     {"/data/*.pem", true},         {"/data/ΣΕΚΡΕΤ", false},
    };
    for (const auto& [path, matches] : cases) {
        EXPECT_EQ(matches_custom_blocked_pattern(path, patterns), matches) << path;
    }
    // Case is folded on both sides: here the path is in capitals and the pattern is not.
    EXPECT_TRUE(matches_custom_blocked_pattern("/data/ΣΕΚΡΕΤ/x", {"σεκρετ"}));
    // A pattern is not tied to a single path component, so a lone slash matches any absolute path.
    EXPECT_TRUE(matches_custom_blocked_pattern("/data/x", {"/"}));
}

// The shared escape table: a tool path in the escape tree's root as workspace, under an allowed
// root that holds the whole tree, so only the workspace check can refuse.
class MountValidationEscapes : public ::testing::TestWithParam<std::size_t> {
protected:
    // Must be declared first: the two members below are initialised from it, and members are
    // initialised in order of declaration.
    tarn::testing::EscapeTree tree;
    // The test parameter is an index and not the case itself, because the cases are built from a
    // tree that exists only while a test runs. An index beyond the table makes at() throw.
    tarn::testing::EscapeCase escape = tarn::testing::escape_cases(tree).at(GetParam());
    MountAllowlist allowlist{{{tree.top().string(), true, std::nullopt}}, default_patterns()};
};

TEST_P(MountValidationEscapes, AdmitsExactlyThePathsInTheWorkspace) {
    // The table is shared with checks of other kinds, and a URL row has no meaning as a path.
    if (escape.url) {
        GTEST_SKIP() << "tool paths are not URLs";
    }
    // With must_exist false and any kind allowed, a row is not refused for naming something that
    // is missing or of the wrong kind.
    auto result = validate_path_in_workspace(escape.path, tree.root().string(), allowlist, false,
                                             PathKind::Any);
    EXPECT_EQ(result.has_value(), escape.expected == tarn::testing::Expect::Allowed)
        << (result ? *result : result.error());
    // The verdict alone would let a wrong path through, so an accepted result must also lie under
    // the workspace.
    if (result) {
        EXPECT_TRUE(path_starts_with(*result, tree.root())) << *result;
    }
}

// Range leaves out its end value, so a count of 5 would give the indices 0 to 4.
INSTANTIATE_TEST_SUITE_P(Table, MountValidationEscapes,
                         ::testing::Range<std::size_t>(0, tarn::testing::escape_case_count()),
                         tarn::testing::escape_case_name);

// While a folder of the workspace is swapped for a link out, a validation answers the path inside
// the workspace or a refusal, never a path outside.
TEST(MountValidationRace, AFolderSwappedForALinkNeverYieldsAPathOutside) {
    tarn::testing::EscapeTree tree;
    fs::create_directories(tree.root() / "away");
    // Both folders hold a `target.txt`, so the name can be found on either side of a swap, and
    // only the returned path tells which one was meant.
    std::ofstream(tree.root() / "away" / "target.txt") << "inside";
    std::ofstream(tree.outside() / "target.txt") << "secret";
    const MountAllowlist allowlist{{{tree.top().string(), true, std::nullopt}}, default_patterns()};
    tarn::testing::FolderSwapper swapper(tree.root() / "swap", tree.root() / "away",
                                         tree.outside());
    // Goes on until both 3000 validations and 200 swaps are done; with the first condition alone,
    // a fast run could end with hardly a swap in between.
    for (int i = 0; i < 3000 || swapper.swaps() < 200; ++i) {
        auto result = validate_path_in_workspace("swap/target.txt", tree.root().string(), allowlist,
                                                 false, PathKind::File);
        // A refusal is a valid answer in the middle of a swap, so only a returned path is checked.
        if (result) {
            ASSERT_EQ(*result, (tree.root() / "swap" / "target.txt").string());
        }
    }
}

} // namespace
} // namespace tarn::policies::mount
