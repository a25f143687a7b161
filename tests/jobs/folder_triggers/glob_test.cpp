#include <gtest/gtest.h>

#include "jobs/folder_triggers/glob.hpp"
#include "jobs/folder_triggers/path_filter.hpp"

namespace tarn::jobs::folder_triggers {
namespace {

struct GlobCase {
    const char* pattern;
    const char* path;
    bool matches;
};

class GlobMatching : public ::testing::TestWithParam<GlobCase> {};

TEST_P(GlobMatching, FollowsThePatternRules) {
    const auto& c = GetParam();
    EXPECT_EQ(glob_matches(c.pattern, c.path), c.matches) << c.pattern << " ~ " << c.path;
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, GlobMatching,
    ::testing::Values(
        GlobCase{"**/*.md", "README.md", true}, GlobCase{"**/*.md", "docs/a/b.md", true},
        GlobCase{"*.md", "docs/a/b.md", true}, GlobCase{"*.MD", "a.md", false},
        GlobCase{"  *.md \t", "a.md", true}, GlobCase{"", "a", false}, GlobCase{"   ", "a", false},
        GlobCase{"a**", "a", false}, GlobCase{"a**", "abc", false}, GlobCase{"**b", "b", false},
        GlobCase{"***", "x", false}, GlobCase{"[abc", "a", false},
        GlobCase{"**/", "any/path/at.all", true}, GlobCase{"**/", "x", true},
        GlobCase{"**/x", "x", true}, GlobCase{"**/x", "a/b/x", true}, GlobCase{"**/x", "ax", false},
        GlobCase{"a/**", "a/b/c", true}, GlobCase{"a/**", "b/a/c", false},
        GlobCase{"a/**/b", "a/b", true}, GlobCase{"a/**/b", "a/x/y/b", true},
        GlobCase{"a/**/b", "a/xb", false}, GlobCase{"**/**/x", "a/x", true},
        GlobCase{"**", "a/b", true}, GlobCase{"?.txt", "a.txt", true},
        GlobCase{"?.txt", "ab.txt", false}, GlobCase{"?", "é", true}, GlobCase{"a?b", "a/b", true},
        GlobCase{"*", ".hidden", true}, GlobCase{"[a-c].txt", "b.txt", true},
        GlobCase{"[a-c].txt", "d.txt", false}, GlobCase{"[!a-c].txt", "d.txt", true},
        GlobCase{"[!a-c].txt", "a.txt", false}, GlobCase{"[]].txt", "].txt", true},
        GlobCase{"[-a]", "-", true}, GlobCase{"[a-]", "-", true}, GlobCase{"\\*", "\\x", true},
        GlobCase{"**/.git/**", "src/.git/HEAD", true}, GlobCase{"**/.git/**", ".git/HEAD", true},
        GlobCase{"**/build/**", "build", false}, GlobCase{"**/build/**", "a/builder/x", false},
        GlobCase{"**/dist/**", "dist.txt", false}));

TEST(PathFilter, DefaultIgnoresThenIncludeThenExclude) {
    FolderChangedTrigger trigger;
    trigger.include = {"**/*"};
    trigger.exclude = std::vector<std::string>{"*.tmp", "[broken"};
    const PathFilter filter(trigger);
    EXPECT_TRUE(filter.matches("build"));
    EXPECT_TRUE(filter.matches("a/b.txt"));
    EXPECT_FALSE(filter.matches("build/x"));
    EXPECT_FALSE(filter.matches("a/node_modules/b/c.js"));
    EXPECT_FALSE(filter.matches("deep/.cache/x"));
    EXPECT_FALSE(filter.matches("notes.tmp"));
    trigger.include = {};
    EXPECT_FALSE(PathFilter(trigger).matches("a.txt"));
}

struct RelativeCase {
    const char* root;
    const char* path;
    std::optional<std::string> expected;
};

class RelativePath : public ::testing::TestWithParam<RelativeCase> {};

TEST_P(RelativePath, IsTakenByWholeComponents) {
    const auto& c = GetParam();
    EXPECT_EQ(relative_path(c.root, c.path), c.expected) << c.root << " " << c.path;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, RelativePath,
    ::testing::Values(RelativeCase{"/a/b", "/a/b/c/d.txt", "c/d.txt"},
                      RelativeCase{"/a/b", "/a/bc/d", std::nullopt},
                      RelativeCase{"/a/b", "/a/b", std::nullopt},
                      RelativeCase{"/a/b", "/a/b/./c//d", "c/d"},
                      RelativeCase{"/a/b", "/a/b/../x", std::nullopt},
                      RelativeCase{"/a/b", "c/d", "c/d"}, RelativeCase{"/", "/x/y", "x/y"},
                      RelativeCase{"/a/b", "/a/b/\xff.txt", "\xEF\xBF\xBD.txt"}));

} // namespace
} // namespace tarn::jobs::folder_triggers
