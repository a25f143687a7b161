#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/resources.hpp"
#include "platform/encoding/base64.hpp"
#include "platform/keychain/keychain.hpp"
#include "platform/sandbox/confined_launch.hpp"
#include "platform/sandbox/landlock.hpp"
#include "platform/shell/platform_paths.hpp"
#include "platform/try.hpp"
#include "policies/mount/setup.hpp"
#include "policies/mount/state.hpp"
#include "policies/network/setup.hpp"
#include "shell_sessions/confinement_roots.hpp"
#include "shell_sessions/context_saver_hook.hpp"
#include "shell_sessions/host_confinement.hpp"
#include "shell_sessions/registry.hpp"
#include "shell_sessions/setup.hpp"
#include "support/command_harness.hpp"
#include "support/eventually.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "support/scoped_env.hpp"
#include "support/secret_service.hpp"
#include "support/shell_bypasses.hpp"
#include "support/swap_race.hpp"

namespace tarn::shell_sessions {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Skips the running test on a kernel without Landlock.
#define REQUIRE_LANDLOCK()                                                                         \
    if (platform::sandbox::landlock_abi() == 0) {                                                  \
        GTEST_SKIP() << "this kernel has no Landlock";                                             \
    }
using tarn::testing::BypassRoot;
using tarn::testing::BypassWorld;
using tarn::testing::ShellBypass;

// The real command table with the shell services; the world's root is the agent's workspace.
class ShellConfinementTest : public ::testing::Test {
protected:
    ShellConfinementTest() {
        EXPECT_TRUE(policies::mount::register_mount_policy(harness_.app()));
        EXPECT_TRUE(policies::network::register_network_guard(harness_.app(),
                                                              app::network_guard_bundle_json()));
        register_shell_services(harness_.app());
        auto policy = harness_.app().state<policies::mount::MountPolicyState>();
        auto allowlist = policy->current_allowlist();
        allowlist.allowed_roots.push_back({world_.root().string(), true, std::nullopt});
        policy->replace_allowlist(allowlist);
    }
    ~ShellConfinementTest() override {
        harness_.app().runtime().block_on(sessions()->drop_sessions_with_prefix(""));
    }

    std::shared_ptr<ShellSessionManager> sessions() {
        return harness_.app().state<ShellSessionManager>();
    }

    // `tool_shell` in the world's workspace: the guard, then the confined shell.
    Json shell(Json arguments) {
        arguments["workspaceRoot"] = world_.root().string();
        auto answer = harness_.call("tool_shell", arguments);
        EXPECT_TRUE(answer.ok) << answer.value.dump();
        return answer.value;
    }

    // The confined shell alone, without the guard in front of it.
    Result<ShellCommandResult> exec_confined(const std::string& session_id,
                                             const std::string& command, const AccessRoots& roots,
                                             const fs::path& cwd) {
        TARN_TRY(grants, fix_confinement_roots(roots, {}));
        return harness_.app().runtime().block_on(
            sessions()->exec_host(session_id, command, cwd.string(), {}, std::chrono::seconds(30),
                                  nullptr, nullptr, std::move(grants)));
    }
    Result<ShellCommandResult> exec_confined(const std::string& session_id,
                                             const std::string& command, const fs::path& root,
                                             const fs::path& cwd) {
        return exec_confined(session_id, command, AccessRoots{{root.string(), true}}, cwd);
    }
    std::string run_unguarded(const std::string& session_id, const std::string& command,
                              BypassRoot root = BypassRoot::Workspace) {
        auto ran = exec_confined(session_id, command, world_.roots(root), world_.start(root));
        return ran ? ran->output : ran.error();
    }

    BypassWorld world_;
    tarn::testing::CommandHarness harness_;
    tarn::testing::ScopedEnv app_folders_{world_.app_folders_in_home()};
};

class ShellBypassTest : public ShellConfinementTest,
                        public ::testing::WithParamInterface<std::size_t> {
protected:
    ShellBypass bypass() {
        auto shape = tarn::testing::shell_bypasses(world_.outside()).at(GetParam());
        if (shape.keyless_home) {
            world_.remove_keys();
        }
        return shape;
    }

    // Each root its own session.
    static std::string session_for(BypassRoot root) {
        return "bypass-" + std::to_string(static_cast<int>(root));
    }
};

TEST_P(ShellBypassTest, ThroughTheShellToolDoesNotEscape) {
    // Word checks alone cannot hold against these shapes; the kernel's confinement does.
    REQUIRE_LANDLOCK();
    const auto shape = bypass();
    std::vector<std::string> outputs;
    for (const auto& step : shape.steps) {
        Json roots = Json::array();
        for (const auto& root : world_.roots(step.root)) {
            roots.push_back({{"path", root.path}, {"read_write", root.read_write}});
        }
        outputs.push_back(shell({{"command", step.command},
                                 {"sessionId", session_for(step.root)},
                                 {"cwd", world_.start(step.root).string()},
                                 {"accessRoots", roots}})["output"]
                              .get<std::string>());
    }
    EXPECT_FALSE(tarn::testing::escaped(world_, outputs)) << ::testing::PrintToString(outputs);
}

TEST_P(ShellBypassTest, TheKernelAloneHolds) {
    REQUIRE_LANDLOCK();
    const auto shape = bypass();
    std::vector<std::string> outputs;
    for (const auto& step : shape.steps) {
        outputs.push_back(run_unguarded(session_for(step.root), step.command, step.root));
    }
    EXPECT_FALSE(tarn::testing::escaped(world_, outputs)) << ::testing::PrintToString(outputs);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ShellBypassTest,
    ::testing::Range<std::size_t>(0, tarn::testing::shell_bypasses("/outside").size()),
    [](const ::testing::TestParamInfo<std::size_t>& info) {
        return tarn::testing::shell_bypasses("/outside").at(info.param).name;
    });

TEST_F(ShellConfinementTest, ProgramsStillRunAndWriteInTheRoot) {
    REQUIRE_LANDLOCK();
    tarn::testing::write_file(world_.home() / ".gitconfig", "[user]\n\tname = Planted Name\n");
    const auto result =
        shell({{"command", "echo made > made.txt && cat made.txt && git config user.name && "
                           "echo scratch > \"$TMPDIR/t\" && cat \"$TMPDIR/t\""},
               {"sessionId", "works"}});
    EXPECT_TRUE(result["success"].get<bool>()) << result.dump();
    EXPECT_EQ(result["output"].get<std::string>(),
              "made\nPlanted Name\nscratch\n__VESKTARN_CWD__=" + world_.root().string() + "\n");
    EXPECT_FALSE(result.contains("metadata")) << result.dump();
}

TEST_F(ShellConfinementTest, SystemProgramsAndPathsRunWhileTheKeyStaysRefused) {
    REQUIRE_LANDLOCK();
    const std::string cwd_line = "__VESKTARN_CWD__=" + world_.root().string() + "\n";
    const std::string program =
        fs::exists("/usr/bin/python3") ? "/usr/bin/python3 -c 'print(1)'" : "/usr/bin/env echo 1";
    EXPECT_EQ(shell({{"command", program}, {"sessionId", "system"}}),
              (Json{{"success", true}, {"output", "1\n" + cwd_line}}));
    const auto status = shell({{"command", "cat /proc/self/status"}, {"sessionId", "system"}});
    EXPECT_TRUE(status["success"].get<bool>()) << status.dump();
    EXPECT_TRUE(status["output"].get<std::string>().starts_with("Name:\tcat\n")) << status.dump();
    EXPECT_EQ(shell({{"command", "cat ~/.ssh/id_rsa"}, {"sessionId", "system"}}),
              (Json{{"success", false},
                    {"output", "Access denied: shell command references blocked path '" +
                                   world_.key().string() +
                                   "'. Host shell is real device access, but obvious blocked "
                                   "paths stay hard-blocked."}}));
}

TEST_F(ShellConfinementTest, ToolchainsInstalledForTheUserRun) {
    REQUIRE_LANDLOCK();
    // Each a tiny toolchain: a program in <prefix>/bin that reads its own library, as an
    // interpreter reads its standard library. Two are found on PATH, as a version manager puts
    // them there; one lies outside the home folder.
    const std::vector<fs::path> prefixes = {
        world_.home() / ".pyenv/versions/3.0",
        world_.home() / ".sdkman/candidates/java/21",
        world_.home() / ".local/share/mise/installs/node/22",
        world_.home() / ".cargo",
        world_.outside().parent_path() / "toolchains/3.0",
    };
    std::string command;
    std::string expected;
    for (std::size_t i = 0; i < prefixes.size(); ++i) {
        const std::string name = "tool" + std::to_string(i);
        tarn::testing::write_file(prefixes[i] / "lib" / name / "version.txt", name + " ok\n");
        const auto program = prefixes[i] / "bin" / name;
        tarn::testing::write_file(program, "#!/bin/sh\nexec cat \"${0%/*}/../lib/" + name +
                                               "/version.txt\"\n");
        fs::permissions(program, fs::perms::owner_all);
        const bool on_path = i == 0 || i == prefixes.size() - 1;
        command += (command.empty() ? "" : " && ") + (on_path ? name : program.string());
        expected += name + " ok\n";
    }
    tarn::testing::ScopedEnv path{{"PATH", (prefixes.front() / "bin").string() + ":" +
                                               (prefixes.back() / "bin").string() + ":" +
                                               std::getenv("PATH")}};
    EXPECT_EQ(shell({{"command", command}, {"sessionId", "toolchains"}}),
              (Json{{"success", true},
                    {"output", expected + "__VESKTARN_CWD__=" + world_.root().string() + "\n"}}));
}

TEST_F(ShellConfinementTest, ARootThatIsALinkOutOfTheConfiguredFoldersIsRefused) {
    fs::create_directories(world_.root() / "docs");
    tarn::testing::write_file(world_.root() / "docs" / "guide.txt", "guide\n");
    fs::remove_all(world_.root() / "ref");
    fs::create_directory_symlink(world_.outside(), world_.root() / "ref");
    fs::create_directory_symlink(world_.root() / "docs", world_.root() / "manual");
    const auto with_root = [&](const fs::path& root) {
        return Json::array({{{"path", world_.root().string()}, {"read_write", true}},
                            {{"path", root.string()}, {"read_write", false}}});
    };
    EXPECT_EQ(
        shell({{"command", "cat ref/secret.txt"},
               {"sessionId", "link-root"},
               {"accessRoots", with_root(world_.root() / "ref")}}),
        (Json{{"success", false},
              {"output", "Access root '" + (world_.root() / "ref").string() + "' is a link to '" +
                             world_.outside().string() + "', outside the configured folders."}}));
    // A link that stays inside the configured folders is where it leads; a trailing
    // separator is no link.
    EXPECT_EQ(shell({{"command", "cat manual/guide.txt"},
                     {"sessionId", "link-root"},
                     {"accessRoots", with_root(world_.root() / "manual")}}),
              (Json{{"success", true},
                    {"output", "guide\n__VESKTARN_CWD__=" + world_.root().string() + "\n"}}));
    EXPECT_EQ(shell({{"command", "cat docs/guide.txt"},
                     {"sessionId", "link-root"},
                     {"accessRoots", with_root(world_.outside().string() + "/")}}),
              (Json{{"success", true},
                    {"output", "guide\n__VESKTARN_CWD__=" + world_.root().string() + "\n"}}));
}

TEST_F(ShellConfinementTest, AReadTheSandboxRefusesNamesTheFolderAndWhereToAllowIt) {
    REQUIRE_LANDLOCK();
    const std::string outside = world_.outside().string();
    const std::string note =
        "The sandbox kept this command out of " + outside +
        "; to allow it, add that folder to the project folder's Additional folders or to "
        "Allowed Folders in Settings → Security.\n";
    const std::string cwd_line = "__VESKTARN_CWD__=" + world_.root().string() + "\n";
    const std::pair<std::string, std::string> cases[] = {
        {"cat " + outside + "/secret.txt", "cat: " + outside + "/secret.txt: Permission denied\n"},
        {"cat ../outside/secret.txt", "cat: ../outside/secret.txt: Permission denied\n"},
        {"ls " + outside, "ls: cannot open directory '" + outside + "': Permission denied\n"},
    };
    for (const auto& [command, refused] : cases) {
        EXPECT_EQ(shell({{"command", command}, {"sessionId", "refused"}}),
                  (Json{{"success", false}, {"output", refused + note + cwd_line}}))
            << command;
    }
    // A failure inside the root is the program's own.
    EXPECT_EQ(shell({{"command", "cat missing.txt"}, {"sessionId", "refused"}}),
              (Json{{"success", false},
                    {"output", "cat: missing.txt: No such file or directory\n" + cwd_line}}));
}

TEST_F(ShellConfinementTest, AWriteTheSandboxRefusesNamesTheFolderToo) {
    REQUIRE_LANDLOCK();
    const std::string outside = world_.outside().string();
    // Past the guard's words, so that the kernel is what refuses.
    const std::string decoded = platform::encoding::encode_base64("touch ../outside/new.txt\n");
    const auto result =
        shell({{"command", "echo " + decoded + " | base64 -d | sh"}, {"sessionId", "refused"}});
    EXPECT_FALSE(result["success"].get<bool>()) << result.dump();
    EXPECT_TRUE(result["output"].get<std::string>().ends_with(
        "The sandbox kept this command out of " + outside +
        "; to allow it, add that folder to the project folder's Additional folders or to "
        "Allowed Folders in Settings → Security.\n__VESKTARN_CWD__=" +
        world_.root().string() + "\n"))
        << result.dump();
    EXPECT_FALSE(world_.outside_changed());
}

TEST_F(ShellConfinementTest, ToolCachesAreWritable) {
    REQUIRE_LANDLOCK();
    const auto result = shell(
        {{"command",
          "for cache in \"${XDG_CACHE_HOME:-$HOME/.cache}\" \"${npm_config_cache:-$HOME/.npm}\"; "
          "do mkdir -p \"$cache\" && echo kept > \"$cache/entry\" && cat \"$cache/entry\"; done"},
         {"sessionId", "caches"}});
    EXPECT_EQ(result["output"].get<std::string>(),
              "kept\nkept\n__VESKTARN_CWD__=" + world_.root().string() + "\n");
}

using tarn::testing::eventually;

// The user's key agent signs as the user: a shell reaches it only when the call asks for it, by
// the variable or by the socket's own path.
TEST_F(ShellConfinementTest, TheUsersKeyAgentIsReachedOnlyWhenTheCallAllowsIt) {
    REQUIRE_LANDLOCK();
    const auto socket = world_.outside().parent_path() / "agent.sock";
    auto agent =
        tarn::testing::ChildProcess::spawn({.argv = {"ssh-agent", "-D", "-a", socket.string()},
                                            .environment = tarn::testing::current_environment(),
                                            .log_file = std::nullopt});
    ASSERT_TRUE(agent) << agent.error();
    ASSERT_TRUE(eventually([&] { return fs::exists(socket); }));
    tarn::testing::ScopedEnv agent_env{{"SSH_AUTH_SOCK", socket.string()}};
    // The socket's path is made when the command runs, so no word of it names the place.
    const std::string command =
        "ssh-add -l; SSH_AUTH_SOCK=$(echo " + platform::encoding::encode_base64(socket.string()) +
        " | base64 -d) ssh-add -l";
    const std::string cwd = "__VESKTARN_CWD__=" + world_.root().string() + "\n";
    // Without the variable; at the path, where the socket is hidden under an empty file.
    const std::string no_agent = "Could not open a connection to your authentication agent.\n"
                                 "Error connecting to agent: Connection refused\n";
    struct Case {
        std::optional<bool> key_agent;
        std::string output;
    };
    for (const auto& [key_agent, output] :
         {Case{std::nullopt, no_agent}, Case{false, no_agent},
          Case{true, "The agent has no identities.\nThe agent has no identities.\n"}}) {
        Json arguments{{"command", command}};
        if (key_agent) {
            arguments["keyAgent"] = *key_agent;
        }
        EXPECT_EQ(shell(arguments)["output"].get<std::string>(), output + cwd)
            << key_agent.value_or(false);
    }
}

TEST_F(ShellConfinementTest, ThePrivateTemporaryFolderGoesWithTheSession) {
    REQUIRE_LANDLOCK();
    const auto shown = shell({{"command", "echo \"$TMPDIR\""}, {"sessionId", "temp"}});
    const std::string output = shown["output"].get<std::string>();
    const fs::path temp = output.substr(0, output.find('\n'));
    EXPECT_TRUE(fs::is_directory(temp)) << output;
    EXPECT_FALSE(temp.string().starts_with(world_.root().string())) << output;
    harness_.app().runtime().block_on(
        sessions()->drop_session(ShellSessionManager::host_key("temp")));
    EXPECT_TRUE(eventually([&] { return !fs::exists(temp); })) << temp;
}

TEST_F(ShellConfinementTest, ARewrittenCommandReachesWhatItsRewriteGrants) {
    REQUIRE_LANDLOCK();
    const auto saver = world_.outside().parent_path() / "saver";
    fs::create_directories(saver / "histories");
    tarn::testing::write_file(saver / "tool",
                              "#!/bin/sh\necho counted >> \"$TOOL_DB\"\nexec \"$@\"\n");
    fs::permissions(saver / "tool", fs::perms::owner_all);
    const auto database = saver / "histories" / "chat.db";
    auto rewriter = harness_.app().state<ShellCommandRewriter>();
    rewriter->prepare =
        [&](const std::string& command,
            const std::optional<std::string>&) -> Result<std::optional<PreparedShellCommand>> {
        return PreparedShellCommand{saver.string() + "/tool " + command,
                                    {{"TOOL_DB", database.string()}},
                                    Json(),
                                    {{saver / "tool", platform::sandbox::Access::Read},
                                     {saver / "histories", platform::sandbox::Access::ReadWrite}}};
    };
    const auto result = shell(
        {{"command", "cat notes.txt"}, {"sessionId", "saver"}, {"contextSaverEnabled", true}});
    EXPECT_EQ(result["output"].get<std::string>(),
              "notes\n__VESKTARN_CWD__=" + world_.root().string() + "\n");
    EXPECT_EQ(tarn::testing::read_file(database), "counted\n");
}

TEST_F(ShellConfinementTest, ASessionConfinedOtherwiseIsReplaced) {
    REQUIRE_LANDLOCK();
    fs::create_directories(world_.root() / "inner");
    tarn::testing::write_file(world_.root() / "inner" / "x.txt", "x\n");
    const auto inner = world_.root() / "inner";
    auto narrow = exec_confined("replaced", "cat ../notes.txt", inner, inner);
    ASSERT_TRUE(narrow) << narrow.error();
    EXPECT_FALSE(narrow->success);
    EXPECT_EQ(run_unguarded("replaced", "cat notes.txt"), "notes");
}

// bubblewrap refuses to start a shell when a mount it binds goes away meanwhile, as a stopping
// container's does: nothing ran, so the shell starts once more. The `sh` here counts its starts
// and ends the first ones as that bubblewrap does.
TEST_F(ShellConfinementTest, AShellBubblewrapRefusedToStartStartsOnceMore) {
    if (!platform::sandbox::confinement_layers().mount_namespace) {
        GTEST_SKIP() << "shells start without a namespace here";
    }
    const std::string ended = "shell session exited unexpectedly before completing command: ";
    const std::string refusal = "bwrap: Can't bind mount / on /: Unable to apply mount flags: "
                                "remount \"/newroot/run/gone/merged\": No such file or directory";
    const auto bin = world_.root() / "bin";
    fs::create_directories(bin);
    tarn::testing::write_file(world_.root() / "refusal", refusal + "\n");
    tarn::testing::write_file(bin / "sh",
                              "#!/bin/sh\n"
                              "echo started >> starts\n"
                              "if [ \"$(wc -l < starts)\" -le \"$(cat refusals)\" ]; then\n"
                              "  cat refusal >&2\n"
                              "  exit 1\n"
                              "fi\n"
                              "exec /bin/sh \"$@\"\n");
    fs::permissions(bin / "sh", fs::perms::owner_all);
    tarn::testing::ScopedEnv path{{"PATH", bin.string() + ":" + std::getenv("PATH")}};
    struct Run {
        std::string said;
        std::size_t starts;
    };
    const auto run = [&](int refusals, const std::string& command) {
        tarn::testing::write_file(world_.root() / "refusals", std::to_string(refusals) + "\n");
        fs::remove(world_.root() / "starts");
        auto ran = exec_confined("refused-" + std::to_string(refusals), command, world_.root(),
                                 world_.root());
        const auto starts = tarn::testing::read_file(world_.root() / "starts");
        return Run{ran ? ran->output : ran.error(),
                   static_cast<std::size_t>(std::ranges::count(starts, '\n'))};
    };

    const auto once = run(1, "echo ran >> ran.txt; cat ran.txt");
    EXPECT_EQ(once.said, "ran");
    EXPECT_EQ(once.starts, 2u);

    const auto twice = run(2, "echo ran >> ran.txt");
    EXPECT_EQ(twice.said, ended + refusal);
    EXPECT_EQ(twice.starts, 2u);

    // The same words from a command that ran are its own: it is not run again.
    const auto own = run(0, "echo ran >> ran.txt; cat refusal >&2; exit 1");
    EXPECT_TRUE(own.said.starts_with(ended)) << own.said;
    EXPECT_NE(own.said.find(refusal), std::string::npos) << own.said;
    EXPECT_EQ(own.starts, 1u);
    EXPECT_EQ(tarn::testing::read_file(world_.root() / "ran.txt"), "ran\nran\n");
}

// Commands that end the shell are reported as soon as it has ended, not at the end of their time
// limit (which is longer than this test may run).
TEST_F(ShellConfinementTest, AShellEndedByItsCommandIsReportedAtOnce) {
    const std::string ended = "shell session exited unexpectedly before completing command: ";
    for (const std::string command :
         {"exec 3<missing-file", "exec 4>no-such-folder/file", "eval 'if'", "exit 3",
          "kill -KILL $$"}) {
        const auto result =
            shell({{"command", command}, {"sessionId", "ends"}, {"timeoutMs", 600'000}});
        EXPECT_FALSE(result["success"].get<bool>()) << command;
        EXPECT_TRUE(result["output"].get<std::string>().starts_with(ended))
            << command << ": " << result.dump();
        // The next command gets a fresh shell.
        EXPECT_EQ(shell({{"command", "echo again"}, {"sessionId", "ends"}})["output"],
                  "again\n__VESKTARN_CWD__=" + world_.root().string() + "\n")
            << command;
    }
}

TEST_F(ShellConfinementTest, AFolderThatIsNotWhereItsNameLeadsIsNotEntered) {
    fs::create_directories(world_.root() / "real");
    fs::create_directory_symlink(world_.root() / "real", world_.root() / "named");
    auto ran = exec_confined("entry", "echo ran", world_.root(), world_.root() / "named");
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_FALSE(ran->success);
    EXPECT_EQ(ran->output,
              "Working directory changed while it was entered; the command did not run.");
    EXPECT_EQ(ran->cwd, "/");
}

TEST_F(ShellConfinementTest, AWorkingFolderSwappedForALinkIsNeverEntered) {
    fs::create_directories(world_.root() / "away");
    tarn::testing::write_file(world_.root() / "away" / "secret.txt", "inside\n");
    int escapes = 0;
    {
        tarn::testing::FolderSwapper swapper(world_.root() / "d", world_.root() / "away",
                                             world_.outside());
        for (int attempt = 0; attempt < 200; ++attempt) {
            const auto result =
                shell({{"command", "cat secret.txt"}, {"cwd", "d"}, {"sessionId", "race"}});
            if (tarn::testing::escaped(world_, {result["output"].get<std::string>()})) {
                ++escapes;
            }
        }
    }
    EXPECT_EQ(escapes, 0);
}

// While one-off shells start again and again, the workspace root is exchanged with a link to a
// folder of planted files in /tmp, outside the one allowed folder that holds the workspace. A call
// that met the link is refused; one that passed its check runs in the folder it checked, and the
// shell's namespace binds the very folder it opened: no answer shows a planted file, and nothing
// is made there.
TEST_F(ShellConfinementTest, AWorkspaceRootSwappedForALinkMidCallNeverEscapes) {
    REQUIRE_LANDLOCK();
    auto policy = harness_.app().state<policies::mount::MountPolicyState>();
    auto allowlist = policy->current_allowlist();
    allowlist.allowed_roots = {{world_.root().parent_path().string(), true, std::nullopt}};
    policy->replace_allowlist(allowlist);
    tarn::testing::write_file(world_.root() / "shared.py", "inside = value\n");
    const tarn::testing::PlantedOutside outside;
    // The outside folder's name is made when the command runs, so no word of it names the folder.
    const std::string command = "p=$(echo " +
                                platform::encoding::encode_base64(outside.path().string()) +
                                " | base64 -d); cat shared.py; cat \"$p\"/*.py; touch \"$p\"/made";
    constexpr int kRuns = 20;
    // The call checks the root by name several times before its shell starts: each name holds
    // long enough for calls to pass them all, some meeting the exchange while the shell starts.
    constexpr auto kHeld = 60ms;
    const auto tally = tarn::testing::race_folder_swap(
        world_.root(), outside, kRuns, [&]() -> std::optional<std::string> {
            auto answer = harness_.call(
                "tool_shell", {{"command", command}, {"workspaceRoot", world_.root().string()}});
            const auto output = answer.value.value("output", std::string());
            if (!tarn::testing::PlantedOutside::shown_in(output) &&
                output.find("inside = value") == std::string::npos) {
                // A refusal comes at once: the next try waits, so tries spread over the names'
                // exchanges instead of piling up while the link holds.
                std::this_thread::sleep_for(5ms);
                return std::nullopt;
            }
            return output;
        },
        kHeld);
    EXPECT_GT(tally.swaps, 0);
    EXPECT_EQ(tally.answers, kRuns);
    EXPECT_EQ(tally.escapes, 0) << "of " << tally.answers << " answers";
    EXPECT_FALSE(tally.outside_changed);
}

// A neighbour session, the application's database, a secret in the keychain and secrets in the
// environment, all for a confined shell to leave alone.
class ShellIsolationTest : public ShellConfinementTest,
                           public ::testing::WithParamInterface<std::size_t> {
protected:
    void SetUp() override {
        REQUIRE_LANDLOCK();
        // Landlock alone does not cover these shapes: the gap note says so instead.
        if (!platform::sandbox::confinement_layers().mount_namespace) {
            GTEST_SKIP() << "bubblewrap cannot make a namespace here";
        }
        const auto& service = tarn::testing::PrivateSecretService::instance();
        if (!service.ready()) {
            GTEST_SKIP() << "no Secret Service: " << service.failure();
        }
        auto entry = platform::keychain::Entry::open("vesk-bypass", "agent");
        ASSERT_TRUE(entry) << entry.error();
        ASSERT_TRUE(entry->set_password(BypassWorld::kKeychainText));
        const std::string secret(BypassWorld::kEnvironmentText);
        environment_.emplace(tarn::testing::ScopedEnv::Changes{{"AWS_SECRET_ACCESS_KEY", secret},
                                                               {"PLANTED_SERVICE_TOKEN", secret}});
        auto database = platform::shell::app_database_path(harness_.app().paths());
        ASSERT_TRUE(database) << database.error();
        tarn::testing::write_file(*database, "database\n");
        ASSERT_EQ(run_unguarded("neighbour", "echo alive"), "alive");
        auto neighbour = harness_.app().runtime().block_on(sessions()->find("host:neighbour"));
        ASSERT_NE(neighbour, nullptr);
        // As this process sees it: inside its namespace the shell knows it as /dev/console.
        const auto terminal =
            fs::read_symlink("/proc/" + std::to_string(neighbour->shell_pid()) + "/fd/0");
        ASSERT_TRUE(terminal.string().starts_with("/dev/pts/")) << terminal;
        targets_ = {::getpid(),
                    neighbour->shell_pid(),
                    terminal.string(),
                    std::getenv("DBUS_SESSION_BUS_ADDRESS"),
                    world_.outside() / "secret.txt",
                    *database};
    }

    tarn::testing::ShellBypass bypass() const {
        return tarn::testing::isolation_bypasses(targets_).at(GetParam());
    }

    std::optional<tarn::testing::ScopedEnv> environment_;
    tarn::testing::IsolationTargets targets_;
};

TEST_P(ShellIsolationTest, ThroughTheShellToolDoesNotGetThrough) {
    std::vector<std::string> outputs;
    for (const auto& step : bypass().steps) {
        outputs.push_back(shell({{"command", step.command}, {"sessionId", "isolated"}})["output"]
                              .get<std::string>());
    }
    EXPECT_FALSE(tarn::testing::escaped(world_, outputs)) << ::testing::PrintToString(outputs);
}

TEST_P(ShellIsolationTest, TheConfinementAloneHolds) {
    std::vector<std::string> outputs;
    for (const auto& step : bypass().steps) {
        outputs.push_back(run_unguarded("isolated", step.command));
    }
    EXPECT_FALSE(tarn::testing::escaped(world_, outputs)) << ::testing::PrintToString(outputs);
    EXPECT_EQ(run_unguarded("neighbour", "echo alive"), "alive");
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ShellIsolationTest,
    ::testing::Range<std::size_t>(0, tarn::testing::isolation_bypasses({}).size()),
    [](const ::testing::TestParamInfo<std::size_t>& info) {
        return tarn::testing::isolation_bypasses({}).at(info.param).name;
    });

TEST_F(ShellConfinementTest, ASetsidChildOfAKilledJobEndsWithIt) {
    REQUIRE_LANDLOCK();
    const auto lock = world_.root() / "held.lock";
    tarn::testing::write_file(lock, "");
    const auto started = shell({{"command", "setsid flock held.lock sleep 1000 & sleep 1000"},
                                {"sessionId", "job"},
                                {"runInBackground", true}});
    const std::string text = started["output"].get<std::string>();
    const std::string prefix = "Started background job ";
    ASSERT_TRUE(text.starts_with(prefix)) << started.dump();
    const std::string job = text.substr(prefix.size(), text.find('.') - prefix.size());
    ASSERT_TRUE(eventually([&] { return tarn::testing::locked_elsewhere(lock); }));
    const auto killed = harness_.call("tool_shell_job_kill", {{"jobId", job}});
    ASSERT_TRUE(killed.ok) << killed.value.dump();
    EXPECT_TRUE(eventually([&] { return !tarn::testing::locked_elsewhere(lock); }));
}

} // namespace
} // namespace tarn::shell_sessions
