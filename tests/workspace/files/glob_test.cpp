/*
 * Runs glob_workspace against a small workspace, once with rg found on PATH and once with PATH set
 * to an empty folder, which makes the tool fall back to its own folder walk. Both ways must agree
 * on what matches, on leaving out blocked files and on the limit of 1000 lines. Answers are
 * compared as text, so the exact wording of refusals and of empty results is part of what is held
 * fixed. The last test skips the workspace and checks the matcher for a single path component by
 * itself.
 */
#include "workspace/files/glob.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "workspace/files/glob_pattern.hpp"
#include "workspace/workspace_fixture.hpp"

namespace tarn::workspace::files {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using workspace::ToolResult;

class GlobTest : public ::testing::Test {
protected:
    testing::WorkspaceFixture w;

    void SetUp() override {
        w.write("src/a.ts", "");
        w.write("src/b.tsx", "");
        w.write("src/deep/c.ts", "");
        w.write(".github/ci.ts", "");
        w.write("keys/.env", "");
        w.write("README.md", "");
        // The link leads from inside the workspace to its parent, where outside.ts lies. A listing
        // that followed it would show that file.
        fs::create_directory_symlink(w.top(), w.ws() / "up");
        std::ofstream(w.top() / "outside.ts") << "";
    }

    ToolResult glob(const std::string& pattern, std::optional<std::string> cwd = {}) {
        return glob_workspace({pattern, cwd, w.ws_text()}, w.allowlist());
    }
};

using testing::sorted_lines;
using testing::split_lines;

TEST_F(GlobTest, RipgrepListsMatchingFilesWithoutBlockedOnes) {
    const auto all = glob("**/*.ts");
    ASSERT_TRUE(all.success) << all.output;
    EXPECT_EQ(sorted_lines(all.output),
              (std::vector<std::string>{".github/ci.ts", "src/a.ts", "src/deep/c.ts"}));
    // Names come back relative to cwd, so this is c.ts and not src/deep/c.ts.
    EXPECT_EQ(glob("*.ts", "src/deep").output, "c.ts");
    EXPECT_EQ(glob("*.none").output, "No files matched pattern '*.none' from " + w.ws_text());
    // SetUp wrote keys/.env, so the file exists. The answer is the same as for a pattern that
    // matches nothing and does not tell that something was held back.
    EXPECT_EQ(glob("**/.env").output, "No files matched pattern '**/.env' from " + w.ws_text());
}

TEST_F(GlobTest, ACwdMustBeAFolderInTheWorkspace) {
    const auto file = glob("*", "README.md");
    EXPECT_FALSE(file.success);
    EXPECT_EQ(file.output, "Path '" + w.ws_text() + "/README.md' is not a directory");
    EXPECT_EQ(glob("*", "..").output, "Path '" + w.top().string() + "' is outside the workspace");
}

TEST_F(GlobTest, WithoutRipgrepTheWalkLists) {
    tarn::testing::TempDir empty("tarn-no-rg");
    tarn::testing::ScopedEnv env{{"PATH", empty.path().string()}};
    // The lines are not sorted here, unlike in the rg test: the walk's own order is checked too.
    EXPECT_EQ(split_lines(glob("**/*.ts").output),
              (std::vector<std::string>{".github/ci.ts", "src/a.ts", "src/deep/c.ts"}));
    // Folders match too; links are not followed; ".." leads nowhere.
    EXPECT_EQ(split_lines(glob("src/*").output),
              (std::vector<std::string>{"src/a.ts", "src/b.tsx", "src/deep"}));
    EXPECT_EQ(glob("up/*.ts").output.find("outside"), std::string::npos);
    EXPECT_TRUE(glob("../*.ts").output.starts_with("No files matched pattern '../*.ts' from "));
    // The reason for falling back is added only to an empty result. The listings above hold exact
    // lines with no such note.
    EXPECT_EQ(glob("*.none").output, "No files matched pattern '*.none' from " + w.ws_text() +
                                         "\n\n[rg fallback: Could not run ripgrep in " +
                                         w.ws_text() + ": No such file or directory]");
    EXPECT_TRUE(glob("keys/*").output.starts_with("No files matched"));
    // A pattern that cannot be compiled is a failure, not an empty result.
    const auto invalid = glob("src/[a");
    EXPECT_FALSE(invalid.success);
    EXPECT_EQ(invalid.output, "Invalid glob pattern: invalid range pattern");
}

TEST_F(GlobTest, TheWalkStopsAtTheLimit) {
    // Five files more than the limit, so a result of 1000 lines shows the cut.
    for (int i = 0; i < 1005; ++i) {
        std::ofstream(w.ws() / ("many" + std::to_string(i) + ".txt")) << "";
    }
    tarn::testing::TempDir empty("tarn-no-rg");
    tarn::testing::ScopedEnv env{{"PATH", empty.path().string()}};
    EXPECT_EQ(split_lines(glob("*.txt").output).size(), 1000u);
}

TEST_F(GlobTest, RipgrepStopsAtTheLimit) {
    for (int i = 0; i < 1005; ++i) {
        std::ofstream(w.ws() / ("many" + std::to_string(i) + ".txt")) << "";
    }
    const auto listed = glob("*.txt");
    ASSERT_TRUE(listed.success) << listed.output;
    const auto lines = split_lines(listed.output);
    ASSERT_EQ(lines.size(), 1000u);
    // Which 1000 of the 1005 files are listed is left open. Checking both ends of each line
    // catches a name cut in half where the output was stopped.
    for (const auto& line : lines) {
        EXPECT_TRUE(line.starts_with("many") && line.ends_with(".txt")) << line;
    }
}

TEST_F(GlobTest, ASlowWalkTimesOut) {
    tarn::testing::TempDir empty("tarn-no-rg");
    tarn::testing::ScopedEnv env{{"PATH", empty.path().string()}};
    for (int i = 0; i < 200; ++i) {
        fs::create_directories(w.ws() / "tree" / std::to_string(i) / "x" / "y");
    }
    // The limit of 0ms has run out as soon as the walk begins. Nothing is named none, so the walk
    // cannot finish early by filling its list.
    const auto timed_out =
        glob_workspace({"**/none", {}, w.ws_text()}, w.allowlist(), {kRipgrepLimit, 0ms});
    EXPECT_FALSE(timed_out.success);
    EXPECT_EQ(timed_out.output, "Glob timed out after 0ms");
}

TEST(GlobComponents, MatchNamesLikeTheShell) {
    struct Case {
        std::string pattern, name;
        bool matches;
    };
    // A star also takes a leading dot, case counts, and a dash at the end of a range stands for
    // itself, so [a-]x matches -x. The accented case needs characters, not bytes, to be left
    // whole.
    const std::vector<Case> cases = {
        {"*.rs", "main.rs", true}, {"*.rs", ".hidden.rs", true}, {"*.rs", "main.RS", false},
        {"?.ts", "a.ts", true},    {"?.ts", "ab.ts", false},     {"[ab].c", "b.c", true},
        {"[!ab].c", "b.c", false}, {"[a-c]x", "cx", true},       {"[a-]x", "-x", true},
        {"é*", "été", true},       {"lit", "lit", true},         {"a*b*c", "aXbYc", true},
    };
    for (const auto& c : cases) {
        auto compiled = GlobComponent::compile(c.pattern);
        ASSERT_TRUE(compiled.has_value()) << c.pattern;
        EXPECT_EQ(compiled->matches(c.name), c.matches) << c.pattern << " " << c.name;
    }
    // A double star is valid only as a whole component, so one joined to other text is an error
    // and not two single stars.
    EXPECT_EQ(GlobComponent::compile("a**").error(),
              "wildcards are either regular `*` or recursive `**`");
    EXPECT_EQ(GlobComponent::compile("[ab").error(), "invalid range pattern");
}

} // namespace
} // namespace tarn::workspace::files
