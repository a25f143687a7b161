#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/resources.hpp"
#include "policies/mount/setup.hpp"
#include "policies/mount/state.hpp"
#include "policies/network/setup.hpp"
#include "shell_sessions/host_confinement.hpp"
#include "shell_sessions/registry.hpp"
#include "shell_sessions/setup.hpp"
#include "support/command_harness.hpp"
#include "support/files.hpp"
#include "support/scenario_child.hpp"
#include "support/shell_bypasses.hpp"
#include "support/temp_dir.hpp"

namespace tarn::shell_sessions {
namespace {

namespace fs = std::filesystem;

constexpr const char* kWorkspaceVariable = "TARN_TEST_WORKSPACE";
constexpr const char* kAnswersVariable = "TARN_TEST_ANSWERS";

constexpr const char* kGapText =
    "Host shell runs without its private mount namespace (bubblewrap cannot make one here).";

// With no bubblewrap on PATH: the gap note, then what `tool_shell` answers in the workspace for a
// plain command and for one the guard lets through that reads outside the root, as JSON.
const bool kScenario = tarn::testing::register_scenario("shell-without-namespace", [] {
    const std::string workspace = std::getenv(kWorkspaceVariable);
    Json answers;
    const auto gap = host_shell_confinement_gap();
    answers["gap"] = gap ? Json(*gap) : Json();
    {
        tarn::testing::CommandHarness harness;
        if (!policies::mount::register_mount_policy(harness.app()) ||
            !policies::network::register_network_guard(harness.app(),
                                                       app::network_guard_bundle_json())) {
            return 3;
        }
        register_shell_services(harness.app());
        auto policy = harness.app().state<policies::mount::MountPolicyState>();
        auto allowlist = policy->current_allowlist();
        allowlist.allowed_roots.push_back({workspace, true, std::nullopt});
        policy->replace_allowlist(allowlist);
        const std::pair<const char*, const char*> calls[] = {{"plain", "cat notes.txt"},
                                                             {"outside", "cat ../outside/secret.txt"}};
        for (const auto& [name, command] : calls) {
            answers[name] = harness
                                .call("tool_shell", {{"command", command},
                                                     {"sessionId", "landlock-only"},
                                                     {"workspaceRoot", workspace}})
                                .value;
        }
        harness.app().runtime().block_on(
            harness.app().state<ShellSessionManager>()->drop_sessions_with_prefix(""));
    }
    tarn::testing::write_file(std::getenv(kAnswersVariable), answers.dump());
    return 0;
});

TEST(ShellWithoutNamespace, LandlockStillHoldsAndTheStatusSaysWhichLayerIsMissing) {
    if (platform::sandbox::landlock_abi() < 6) {
        GTEST_SKIP() << "this kernel lacks Landlock or its scopes, which the note would name too";
    }
    const tarn::testing::BypassWorld world;
    const tarn::testing::TempDir folder("tarn-no-namespace");
    // The programs the shell needs, and no bubblewrap.
    const auto programs = folder.path() / "bin";
    fs::create_directories(programs);
    for (const char* program : {"sh", "cat"}) {
        fs::create_symlink(fs::path("/bin") / program, programs / program);
    }
    const auto answers_file = folder.path() / "answers.json";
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
