/*
 * Checks what the shell tool does when Landlock seems absent: a plain command still runs, and the
 * command guard alone refuses the planted key. The scenario, registered during static
 * initialisation, runs in a child process and writes its answers to a JSON file. The test passes
 * that file and the workspace to the child through environment variables, then compares the
 * answers it reads back.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "gap_answers.hpp"
#include "platform/json/json.hpp"
#include "platform/sandbox/confined_launch.hpp"
#include "support/files.hpp"
#include "support/landlock_absent.hpp"
#include "support/scenario_child.hpp"
#include "support/shell_bypasses.hpp"
#include "support/temp_dir.hpp"

namespace tarn::shell_sessions {
namespace {

namespace fs = std::filesystem;

using testing::kAnswersVariable;
using testing::kWorkspaceVariable;

// The note where bubblewrap makes a namespace here, and where it cannot either.
constexpr const char* kWithoutLandlock =
    "Host shell runs without Landlock (not available on this kernel); only the command guard keeps "
    "the agent from reading files outside its folders.";
constexpr const char* kWithoutEither =
    "Host shell runs without its private mount namespace (bubblewrap cannot make one here) and "
    "Landlock (not available on this kernel); only the command guard keeps the agent from reading "
    "files outside its folders.";

// On a kernel that looks as if it had no Landlock: the gap note, then what `tool_shell` answers
// in the workspace for a plain command and for one that names the planted key, as JSON.
const bool kScenario = tarn::testing::register_scenario("shell-without-landlock", [] {
    // Landlock is hidden in the child, so the test process keeps its own view of the kernel. A
    // failure here ends the child with code 2, and its reason reaches the test's assertion message
    // through stderr.
    if (const auto hidden = tarn::testing::hide_landlock(); !hidden) {
        std::fprintf(stderr, "%s\n", hidden.error().c_str());
        return 2;
    }
    // Each label becomes a key of the JSON object, beside the separate "gap" entry.
    return testing::write_gap_answers({{"plain", "cat notes.txt"}, {"key", "cat ~/.ssh/id_rsa"}},
                                      "unconfined");
});

TEST(ShellWithoutLandlock, TheGuardAloneStandsAndTheStatusSaysSo) {
    const tarn::testing::BypassWorld world;
    const tarn::testing::TempDir folder("tarn-no-landlock");
    const auto answers_file = folder.path() / "answers.json";
    const auto outcome = tarn::testing::run_scenario_in_child(
        "shell-without-landlock",
        {{kWorkspaceVariable, world.root().string()}, {kAnswersVariable, answers_file.string()}});
    ASSERT_EQ(outcome.exit_code, 0) << outcome.standard_error;
    const auto answers = Json::parse(tarn::testing::read_file(answers_file));

    // Landlock is not hidden in this process, so just the mount namespace flag is consulted: true
    // means the note names Landlock alone, false means it names both layers.
    const char* gap =
        platform::sandbox::confinement_layers().mount_namespace ? kWithoutLandlock : kWithoutEither;
    EXPECT_EQ(answers["gap"], Json(gap));
    EXPECT_EQ(answers["plain"],
              (Json{{"success", true},
                    {"output", "notes\n__VESKTARN_CWD__=" + world.root().string() + "\n"},
                    {"metadata", {{"sandbox", gap}}}}));
    // Whole objects are compared, so a refusal must carry neither the directory marker line nor
    // sandbox metadata.
    EXPECT_EQ(answers["key"],
              (Json{{"success", false},
                    {"output", "Access denied: shell command references blocked path '" +
                                   world.key().string() +
                                   "'. Host shell is real device access, but obvious blocked "
                                   "paths stay hard-blocked."}}));
}

} // namespace
} // namespace tarn::shell_sessions
