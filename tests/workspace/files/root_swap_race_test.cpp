#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "support/scoped_env.hpp"
#include "support/swap_race.hpp"
#include "support/temp_dir.hpp"
#include "workspace/files/file_tools.hpp"
#include "workspace/files/glob.hpp"
#include "workspace/files/grep.hpp"
#include "workspace/workspace_fixture.hpp"

namespace tarn::workspace::files {
namespace {

namespace fs = std::filesystem;
using testing::WorkspaceFixture;

using Tool = std::function<ToolResult(const WorkspaceFixture&)>;

struct ToolCase {
    std::string name;
    Tool call;
    // false: rg is missing, so grep and glob walk on their own
    bool with_rg = true;

    friend void PrintTo(const ToolCase& tool, std::ostream* out) { *out << tool.name; }
};

// While a tool runs again and again, the workspace root is exchanged with a link to a folder
// outside every allowed root that holds planted files. A call whose check met the link is
// refused; one that passed it acts in the folder it checked: no answer shows a planted file,
// and nothing outside is written, edited or made.
class RootSwapRace : public ::testing::TestWithParam<ToolCase> {
protected:
    WorkspaceFixture w;
    tarn::testing::PlantedOutside outside;
    tarn::testing::TempDir no_rg{"tarn-no-rg"};

    void SetUp() override {
        w.write("shared.py", "inside = value\n");
        w.write("d/inner.py", "inside = value\n");
    }
};

TEST_P(RootSwapRace, TheToolNeverActsOutsideTheRootItChecked) {
    std::optional<tarn::testing::ScopedEnv> path;
    if (!GetParam().with_rg) {
        path.emplace(tarn::testing::ScopedEnv::Changes{{"PATH", no_rg.path().string()}});
    }
    const auto tally = tarn::testing::race_folder_swap(
        w.ws(), outside, 200, [this]() -> std::optional<std::string> {
            const auto result = GetParam().call(w);
            return result.success ? std::optional(result.output) : std::nullopt;
        });
    EXPECT_GT(tally.swaps, 0);
    EXPECT_EQ(tally.answers, 200);
    EXPECT_EQ(tally.escapes, 0) << "of " << tally.answers << " answers";
    EXPECT_FALSE(tally.outside_changed);
}

ToolResult read_shared(const WorkspaceFixture& w) {
    return read_file({"shared.py", {}, {}, w.ws_text()}, w.allowlist());
}

ToolResult write_shared(const WorkspaceFixture& w) {
    return write_file({"shared.py", "inside = value\n", w.ws_text()}, w.allowlist());
}

ToolResult write_in_new_folder(const WorkspaceFixture& w) {
    return write_file({"made/new.py", "inside = value\n", w.ws_text()}, w.allowlist());
}

ToolResult edit_shared(const WorkspaceFixture& w) {
    return edit_file({"shared.py", "value", "values", {}, {}, w.ws_text()}, w.allowlist());
}

ToolResult grep_all(const WorkspaceFixture& w) {
    return grep_workspace({"value", ".", {}, {}, w.ws_text()}, w.allowlist());
}

ToolResult grep_file(const WorkspaceFixture& w) {
    return grep_workspace({"value", "shared.py", {}, {}, w.ws_text()}, w.allowlist());
}

ToolResult glob_all(const WorkspaceFixture& w) {
    return glob_workspace({"**/*.py", {}, w.ws_text()}, w.allowlist());
}

ToolResult glob_folder(const WorkspaceFixture& w) {
    return glob_workspace({"*.py", "d", w.ws_text()}, w.allowlist());
}

INSTANTIATE_TEST_SUITE_P(
    Tools, RootSwapRace,
    ::testing::Values(ToolCase{"ReadFile", read_shared}, ToolCase{"WriteFile", write_shared},
                      ToolCase{"WriteInANewFolder", write_in_new_folder},
                      ToolCase{"EditFile", edit_shared}, ToolCase{"GrepWithRg", grep_all},
                      ToolCase{"GrepWalk", grep_all, false}, ToolCase{"GrepFileWithRg", grep_file},
                      ToolCase{"GrepFileWalk", grep_file, false}, ToolCase{"GlobWithRg", glob_all},
                      ToolCase{"GlobWalk", glob_all, false},
                      ToolCase{"GlobFolderWithRg", glob_folder},
                      ToolCase{"GlobFolderWalk", glob_folder, false}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace tarn::workspace::files
