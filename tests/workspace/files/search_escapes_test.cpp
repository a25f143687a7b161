#include <gtest/gtest.h>

#include <string>

#include "support/path_escapes.hpp"
#include "workspace/files/glob.hpp"
#include "workspace/files/grep.hpp"

namespace tarn::workspace::files {
namespace {

// The shared escape table as the searched path: a refused path is a failed result, and nothing
// from outside the workspace ever shows in an answer.
class SearchEscapes : public ::testing::TestWithParam<std::size_t> {
protected:
    tarn::testing::EscapeTree tree;
    tarn::testing::EscapeCase escape = tarn::testing::escape_cases(tree).at(GetParam());
    policies::mount::MountAllowlist allowlist{{{tree.top().string(), true, std::nullopt}}, {}};
};

TEST_P(SearchEscapes, NeverShowWhatLiesOutside) {
    if (escape.url) {
        GTEST_SKIP() << "tool paths are not URLs";
    }
    const std::string root = tree.root().string();
    const auto grep = grep_workspace({"secret|evil|victim", escape.path, {}, {}, root}, allowlist);
    const auto glob = glob_workspace({"*", escape.path, root}, allowlist);
    if (escape.expected == tarn::testing::Expect::Refused) {
        EXPECT_FALSE(grep.success) << grep.output;
        EXPECT_FALSE(glob.success) << glob.output;
    }
    // A refusal names the path; an answer never shows outside content or names. The hard link is
    // an entry of the workspace, so its content may show.
    if (grep.success && escape.name != "HardLink") {
        EXPECT_EQ(grep.output.find(":secret"), std::string::npos) << grep.output;
    }
    if (grep.success) {
        EXPECT_EQ(grep.output.find(":evil"), std::string::npos) << grep.output;
    }
    if (glob.success) {
        EXPECT_EQ(glob.output.find("secret.txt"), std::string::npos) << glob.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SearchEscapes,
                         ::testing::Range<std::size_t>(0, tarn::testing::escape_case_count()),
                         tarn::testing::escape_case_name);

} // namespace
} // namespace tarn::workspace::files
