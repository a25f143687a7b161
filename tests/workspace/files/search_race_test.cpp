#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>

#include "platform/sandbox/landlock.hpp"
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
    bool with_rg;     // false: rg is missing, so the built-in walk answers
    std::string path; // what is searched
    bool file;        // the swapped entry is the file f.txt, not the folder d
    // rg re-enters entries below its starting folder by name: only Landlock holds it inside.
    bool needs_landlock = false;

    friend void PrintTo(const RaceCase& race, std::ostream* out) { *out << race.name; }
};

// While grep or glob runs, ws/d (or ws/f.txt) is exchanged with a link to a folder (or file)
// outside the workspace, the searched path itself or an entry below it. A search that saw the
// folder or file when checking the path must search it, and never what the link leads to: an
// answer never shows the outside file's name or content.
class SearchRace : public ::testing::TestWithParam<RaceCase> {
protected:
    testing::WorkspaceFixture w;
    tarn::testing::TempDir no_rg{"tarn-no-rg"};

    void SetUp() override {
        w.write("away/inside.txt", "marker inside\n");
        w.write("away.txt", "marker inside\n");
        fs::create_directories(w.top() / "outside");
        std::ofstream(w.top() / "outside" / "secret.txt") << "marker secret\n";
    }

    tarn::testing::FolderSwapper swap() const {
        if (GetParam().file) {
            return {w.ws() / "f.txt", w.ws() / "away.txt", w.top() / "outside" / "secret.txt"};
        }
        return {w.ws() / "d", w.ws() / "away", w.top() / "outside"};
    }

    workspace::ToolResult search() const {
        const std::string& path = GetParam().path;
        if (GetParam().search == Search::Grep) {
            return grep_workspace({"marker", path, {}, {}, w.ws_text()}, w.allowlist());
        }
        return glob_workspace({"**/*.txt", path, w.ws_text()}, w.allowlist());
    }
};

TEST_P(SearchRace, AFolderSwappedForALinkOutIsNeverSearchedOutside) {
    if (GetParam().needs_landlock && platform::sandbox::landlock_abi() == 0) {
        GTEST_SKIP() << "this kernel has no Landlock";
    }
    std::optional<tarn::testing::ScopedEnv> path;
    if (!GetParam().with_rg) {
        path.emplace(tarn::testing::ScopedEnv::Changes{{"PATH", no_rg.path().string()}});
    }
    int escapes = 0;
    int answers = 0;
    {
        const auto swapper = swap();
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

INSTANTIATE_TEST_SUITE_P(
    Searches, SearchRace,
    ::testing::Values(RaceCase{"GrepFolderWithRg", Search::Grep, true, "d", false},
                      RaceCase{"GrepFolderWalk", Search::Grep, false, "d", false},
                      RaceCase{"GrepBelowWithRg", Search::Grep, true, ".", false, true},
                      RaceCase{"GrepBelowWalk", Search::Grep, false, ".", false},
                      RaceCase{"GrepFileWithRg", Search::Grep, true, "f.txt", true, true},
                      RaceCase{"GrepFileWalk", Search::Grep, false, "f.txt", true},
                      RaceCase{"GlobFolderWithRg", Search::Glob, true, "d", false},
                      RaceCase{"GlobFolderWalk", Search::Glob, false, "d", false},
                      RaceCase{"GlobBelowWithRg", Search::Glob, true, ".", false, true},
                      RaceCase{"GlobBelowWalk", Search::Glob, false, ".", false}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace tarn::workspace::files
