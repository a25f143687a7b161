#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/swap_race.hpp"
#include "support/temp_dir.hpp"
#include "workspace/scan/scan.hpp"

namespace tarn::workspace::scan {
namespace {

namespace fs = std::filesystem;

// Everything a scan shows of the files it walked: the folder, the project map and the hits.
std::string shown_by(const ContextScoutScanResponse& scan) {
    std::string shown = scan.workspace_path;
    for (const auto& line : scan.project_map) {
        shown += "\n" + line;
    }
    for (const auto& hit : scan.hits) {
        shown += "\n" + hit.relative_path + "\n" + hit.excerpt;
    }
    return shown;
}

// While scans run again and again, the workspace root, or a folder below it, is exchanged with a
// link to an outside folder holding planted files. A scan walks the root it opened when it began
// and enters no link: a scan of the workspace never lists or reads a planted file.
class ScanRace : public ::testing::TestWithParam<std::string> {
protected:
    tarn::testing::TempDir temp{"tarn-zovar"};
    fs::path ws = fs::canonical(temp.path()) / "project";
    tarn::testing::PlantedOutside outside;

    void SetUp() override {
        fs::create_directories(ws / "d");
        std::ofstream(ws / "shared.py") << "inside = value\n";
        std::ofstream(ws / "d" / "inner.py") << "inside = value\n";
    }

    // The scan's answer when it was of the workspace; a scan that began while the workspace's
    // name led to the link resolved it to the outside folder and says so.
    std::optional<std::string> scan() const {
        auto answer = scan_workspace({ws.string(), "planted secret value", {}, {}, {}});
        if (!answer || answer->workspace_path != ws.string()) {
            return std::nullopt;
        }
        return shown_by(*answer);
    }
};

TEST_P(ScanRace, AScanOfTheWorkspaceNeverShowsWhatALinkLeadsTo) {
    const fs::path swapped = GetParam().empty() ? ws : ws / GetParam();
    const auto tally =
        tarn::testing::race_folder_swap(swapped, outside, 200, [this] { return scan(); });
    EXPECT_GT(tally.swaps, 0);
    EXPECT_EQ(tally.answers, 200);
    EXPECT_EQ(tally.escapes, 0) << "of " << tally.answers << " scans";
    EXPECT_FALSE(tally.outside_changed);
}

INSTANTIATE_TEST_SUITE_P(Swapped, ScanRace, ::testing::Values("", "d"), [](const auto& info) {
    return info.param.empty() ? std::string("Root") : "Folder";
});

} // namespace
} // namespace tarn::workspace::scan
