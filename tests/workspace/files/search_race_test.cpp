#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>

#include "support/scoped_env.hpp"
#include "support/swap_race.hpp"
#include "support/temp_dir.hpp"
#include "workspace/files/glob.hpp"
#include "workspace/files/grep.hpp"
#include "workspace/workspace_fixture.hpp"

namespace tarn::workspace::files {
namespace {

namespace fs = std::filesystem;

enum class Search { Grep, Glob };

struct RaceCase {
    std::string name;
    Search search;
    bool with_rg; // false: rg is missing, so the built-in walk answers

    friend void PrintTo(const RaceCase& race, std::ostream* out) { *out << race.name; }
};

// ws/d is exchanged with a link to a folder outside the workspace while grep or glob searches it.
// A search that saw the folder when checking the path must search that folder: an answer never
// shows the outside file's name or content.
class SearchRace : public ::testing::TestWithParam<RaceCase> {
protected:
    testing::WorkspaceFixture w;
    tarn::testing::TempDir no_rg{"tarn-no-rg"};

    void SetUp() override {
        w.write("away/inside.txt", "marker inside\n");
        fs::create_directories(w.top() / "outside");
        std::ofstream(w.top() / "outside" / "secret.txt") << "marker secret\n";
    }

    commands::tool_types::ToolResult search() const {
        if (GetParam().search == Search::Grep) {
            return grep_workspace({"marker", "d", {}, {}, w.ws_text()}, w.allowlist());
        }
        return glob_workspace({"*", "d", w.ws_text()}, w.allowlist());
    }
};

TEST_P(SearchRace, AFolderSwappedForALinkOutIsNeverSearchedOutside) {
    std::optional<tarn::testing::ScopedEnv> path;
    if (!GetParam().with_rg) {
        path.emplace(tarn::testing::ScopedEnv::Changes{{"PATH", no_rg.path().string()}});
    }
    int escapes = 0;
    int answers = 0;
    {
        tarn::testing::FolderSwapper swapper(w.ws() / "d", w.ws() / "away", w.top() / "outside");
        // Searches whose check met the link are refused; 200 that passed it are counted.
        for (int trial = 0; trial < 20'000 && answers < 200; ++trial) {
            const auto answer = search();
            if (!answer.success) {
                continue;
            }
            ++answers;
            if (answer.output.find("secret") != std::string::npos) {
                ++escapes;
            }
        }
        EXPECT_GT(swapper.swaps(), 0);
    }
    EXPECT_EQ(answers, 200);
    EXPECT_EQ(escapes, 0) << "of " << answers << " answers";
}

INSTANTIATE_TEST_SUITE_P(Searches, SearchRace,
                         ::testing::Values(RaceCase{"GrepWithRg", Search::Grep, true},
                                           RaceCase{"GrepWalk", Search::Grep, false},
                                           RaceCase{"GlobWithRg", Search::Glob, true},
                                           RaceCase{"GlobWalk", Search::Glob, false}),
                         [](const auto& info) { return info.param.name; });

} // namespace
} // namespace tarn::workspace::files
