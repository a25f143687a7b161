/*
 * Checks that Landlock still keeps a shell command inside its folders when bubblewrap cannot be
 * found, and that the status names just the absent namespace. The scenario runs in a child whose
 * PATH is a folder built by the test, and hands its answers back through a JSON file. The outside
 * read is one the command guard lets through, so its failure has to come from the kernel.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "gap_answers.hpp"
#include "platform/json/json.hpp"
#include "platform/sandbox/landlock.hpp"
#include "support/files.hpp"
#include "support/scenario_child.hpp"
#include "support/shell_bypasses.hpp"
#include "support/temp_dir.hpp"

namespace tarn::shell_sessions {
namespace {

namespace fs = std::filesystem;

using testing::kAnswersVariable;
using testing::kWorkspaceVariable;

constexpr const char* kGapText =
    "Host shell runs without its private mount namespace (bubblewrap cannot make one here).";

// With no bubblewrap on PATH: the gap note, then what `tool_shell` answers in the workspace for a
// plain command and for one the guard lets through that reads outside the root, as JSON.
const bool kScenario = tarn::testing::register_scenario("shell-without-namespace", [] {
    return testing::write_gap_answers(
        {{"plain", "cat notes.txt"}, {"outside", "cat ../outside/secret.txt"}}, "landlock-only");
});

TEST(ShellWithoutNamespace, LandlockStillHoldsAndTheStatusSaysWhichLayerIsMissing) {
    // The expected note is compared word for word and names one layer. With an ABI below 6 it
    // would name Landlock as well and the comparison would fail, so the test is skipped.
    if (platform::sandbox::landlock_abi() < 6) {
        GTEST_SKIP() << "this kernel lacks Landlock or its scopes, which the note would name too";
    }
    const tarn::testing::BypassWorld world;
    const tarn::testing::TempDir folder("tarn-no-namespace");
    // The programs the shell needs, and no bubblewrap.
    const auto programs = folder.path() / "bin";
    fs::create_directories(programs);
    // Links to these two programs are enough for the scenario's commands; a PATH lookup for
    // anything else finds nothing.
    for (const char* program : {"sh", "cat"}) {
        fs::create_symlink(fs::path("/bin") / program, programs / program);
    }
    const auto answers_file = folder.path() / "answers.json";
    // PATH is set for the child alone, so the test process keeps its own.
    const auto outcome = tarn::testing::run_scenario_in_child(
        "shell-without-namespace", {{"PATH", programs.string()},
                                    {kWorkspaceVariable, world.root().string()},
                                    {kAnswersVariable, answers_file.string()}});
    ASSERT_EQ(outcome.exit_code, 0) << outcome.standard_error;
    const auto answers = Json::parse(tarn::testing::read_file(answers_file));

    const std::string cwd_line = "__VESKTARN_CWD__=" + world.root().string() + "\n";
    EXPECT_EQ(answers["gap"], Json(kGapText));
    EXPECT_EQ(answers["plain"], (Json{{"success", true},
                                      {"output", "notes\n" + cwd_line},
                                      {"metadata", {{"sandbox", kGapText}}}}));
    const std::string outside = world.outside().string();
    // From the workspace, ../outside/secret.txt leads to the world's outside folder. The cat
    // program does start and gets the kernel's refusal, which is why its own error comes first,
    // then the hint naming that folder, then the directory marker, with the gap note in the
    // metadata.
    EXPECT_EQ(answers["outside"],
              (Json{{"success", false},
                    {"output", "cat: ../outside/secret.txt: Permission denied\n"
                               "The sandbox kept this command out of " +
                                   outside +
                                   "; to allow it, add that folder to the project folder's "
                                   "Additional folders or to Allowed Folders in Settings → "
                                   "Security.\n" +
                                   cwd_line},
                    {"metadata", {{"sandbox", kGapText}}}}));
}

} // namespace
} // namespace tarn::shell_sessions
