#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/swap_race.hpp"
#include "support/temp_dir.hpp"
#include "workspace/scan/collect.hpp"
#include "workspace/scan/scan.hpp"

namespace tarn::workspace::scan {
namespace {

namespace fs = std::filesystem;

enum class Call { Scan, Collect };

struct RaceCase {
    std::string name;
    Call call;
    // The folder exchanged with the link: the workspace root when empty.
    std::string swapped;

    friend void PrintTo(const RaceCase& race, std::ostream* out) { *out << race.name; }
};

// What the hits show of the files they were read from.
std::string shown_by(const std::vector<ContextScoutFileHit>& hits) {
    std::string shown;
    for (const auto& hit : hits) {
        shown += "\n" + hit.relative_path + "\n" + hit.excerpt;
    }
    return shown;
}

// While scans or collections run again and again, the workspace root, or a folder below it, is
// exchanged with a link to an outside folder holding planted files. A call acts in the root it
// opened when it began and enters no link: a call on the workspace never lists or reads a
// planted file.
class ScanRace : public ::testing::TestWithParam<RaceCase> {
protected:
    tarn::testing::TempDir temp{"tarn-zovar"};
    fs::path ws = fs::canonical(temp.path()) / "project";
    tarn::testing::PlantedOutside outside;

    void SetUp() override {
        fs::create_directories(ws / "d");
        std::ofstream(ws / "shared.py") << "inside = value\n";
        std::ofstream(ws / "d" / "inner.py") << "inside = value\n";
    }

    // What the call showed when it was on the workspace. One that began while the workspace's
    // name led to the link resolved it to the outside folder, and says so in its paths.
    std::optional<std::string> call() const {
        if (GetParam().call == Call::Scan) {
            auto scan = scan_workspace({ws.string(), "planted secret value", {}, {}, {}});
            if (!scan || scan->workspace_path != ws.string()) {
                return std::nullopt;
            }
            std::string shown;
            for (const auto& line : scan->project_map) {
                shown += "\n" + line;
            }
            return shown + shown_by(scan->hits);
        }
        auto hits = context_scout_collect_files(
            {ws.string(), {"shared.py", "planted.py", "d/inner.py", "d/planted.py"}, {}});
        if (!hits) {
            return std::nullopt;
        }
        for (const auto& hit : *hits) {
            if (!hit.path.starts_with(ws.string() + "/")) {
                return std::nullopt;
            }
        }
        return shown_by(*hits);
    }
};

TEST_P(ScanRace, ACallOnTheWorkspaceNeverShowsWhatALinkLeadsTo) {
    const fs::path swapped = GetParam().swapped.empty() ? ws : ws / GetParam().swapped;
    const auto tally =
        tarn::testing::race_folder_swap(swapped, outside, 200, [this] { return call(); });
    EXPECT_GT(tally.swaps, 0);
    EXPECT_EQ(tally.answers, 200);
    EXPECT_EQ(tally.escapes, 0) << "of " << tally.answers << " answers";
    EXPECT_FALSE(tally.outside_changed);
}

INSTANTIATE_TEST_SUITE_P(Calls, ScanRace,
                         ::testing::Values(RaceCase{"ScanRoot", Call::Scan, ""},
                                           RaceCase{"ScanFolder", Call::Scan, "d"},
                                           RaceCase{"CollectRoot", Call::Collect, ""},
                                           RaceCase{"CollectFolder", Call::Collect, "d"}),
                         [](const auto& info) { return info.param.name; });

} // namespace
} // namespace tarn::workspace::scan
