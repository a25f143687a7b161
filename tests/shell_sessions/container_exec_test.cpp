/*
 * Runs container_exec against a real Podman container, covering sessions, one-shot runs, file
 * tracking, live output, time limits, cancelling, truncation and background jobs. The fixture
 * registers the services, starts one agent container per test, and sends commands through the
 * harness's command table; only the live-output test builds the services by hand. A command with a
 * session id runs in a shell that is kept for the next call, and one without runs on its own. The
 * last tests need no container and check which shell errors are wrapped and that the network guard
 * comes before the container lookup.
 */
#include "shell_sessions/container_exec.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/resources.hpp"
#include "containers/runtime/naming.hpp"
#include "containers/runtime/setup.hpp"
#include "policies/mount/setup.hpp"
#include "policies/network/setup.hpp"
#include "shell_sessions/setup.hpp"
#include "support/command_harness.hpp"
#include "support/podman_test_engine.hpp"
#include "support/temp_dir.hpp"
#include "support/time_limits.hpp"

namespace tarn::shell_sessions {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The real command table with an agent container started from the local test image.
class ContainerExec : public ::testing::Test {
protected:
    void SetUp() override {
        TARN_REQUIRE_PODMAN();
        // The folder has to exist before the container start, which is handed its path.
        fs::create_directories(workspace_);
        // Registration comes first, because starting the agent's container already calls commands
        // through the harness.
        ASSERT_TRUE(policies::mount::register_mount_policy(harness_.app()).has_value());
        ASSERT_TRUE(policies::network::register_network_guard(harness_.app(),
                                                              app::network_guard_bundle_json())
                        .has_value());
        containers::runtime::register_container_runtime(harness_.app());
        register_shell_services(harness_.app());
        // The extra braces make `allowed_roots` an array holding one object. That root is the
        // parent of the workspace, so the workspace falls under it.
        Json allowlist = {{"allowed_roots", {{{"path", root_.string()}, {"read_write", true}}}},
                          {"blocked_patterns", Json::array()}};
        ASSERT_TRUE(testing::start_agent_container(
            [this](const std::string& command, const Json& args) {
                return harness_.call(command, args);
            },
            agent_, workspace_, allowlist));
        // Set last, since GoogleTest runs TearDown even when SetUp failed or was skipped, and then
        // there is no container to remove.
        started_ = true;
    }

    void TearDown() override {
        if (started_) {
            // Every session key starts with the empty prefix, so this drops them all before the
            // container beneath them is removed.
            harness_.app().runtime().block_on(sessions()->drop_sessions_with_prefix(""));
            testing::run_podman({"rm", "-f", "-t", "0", container_});
        }
    }

    std::shared_ptr<ShellSessionManager> sessions() {
        return harness_.app().state<ShellSessionManager>();
    }

    // Returns the raw answer, for calls that are expected to fail. The agent's id is filled in
    // here, so callers leave it out.
    testing::CommandAnswer exec(Json arguments) {
        arguments["botId"] = agent_;
        return harness_.call("container_exec", arguments);
    }

    // For calls that must be answered. A command that fails or times out still counts as answered,
    // with `success` set to false, so each test checks that field itself.
    Json exec_result(Json arguments) {
        const auto answer = exec(std::move(arguments));
        EXPECT_TRUE(answer.ok) << answer.value.dump();
        return answer.value;
    }

    ::testing::AssertionResult ends_in_container(const std::string& command) {
        return testing::ends_in_container(container_, command);
    }

    ::testing::AssertionResult starts_in_container(const std::string& command) {
        return testing::starts_in_container(container_, command);
    }

    // Test processes run side by side: each test has its own agent and container.
    const std::string agent_ =
        std::string("exec-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The name comes from the runtime's own naming function, so the direct Podman calls reach the
    // container that the commands use. It is built from the agent's id, which therefore has to be
    // declared above it.
    const std::string container_ = containers::runtime::container_name_for_bot(agent_);
    // Declared before the harness, so the folder is deleted only after the harness is gone.
    testing::TempDir home_;
    fs::path root_ = fs::canonical(home_.path());
    fs::path workspace_ = root_ / "agent";
    testing::CommandHarness harness_;
    bool started_ = false;
};

TEST_F(ContainerExec, SessionKeepsItsShellStateAndStartsEachCommandInTheWorkspace) {
    // The last line of the output is a marker with the directory in which the command ended, here
    // `/tmp`.
    auto first = exec_result({{"command", "export GREETING=hi; echo kept > note.txt; cd /tmp; pwd"},
                              {"sessionId", "s"}});
    EXPECT_EQ(first, (Json{{"success", true}, {"output", "/tmp\n__VESKTARN_CWD__=/tmp\n"}}));
    // The exported variable is still there, but the `cd` is not: each command starts in the
    // workspace again. The closing `false` makes the result a failure without losing the output.
    auto second = exec_result(
        {{"command", "echo \"$GREETING\"; cat note.txt; pwd; false"}, {"sessionId", "s"}});
    EXPECT_EQ(second, (Json{{"success", false},
                            {"output", "hi\nkept\n/workspace\n__VESKTARN_CWD__=/workspace\n"}}));
    // Another session id means another shell, which knows nothing of the variable.
    auto other = exec_result({{"command", "echo \"[$GREETING]\""}, {"sessionId", "other"}});
    EXPECT_EQ(other["output"], "[]\n__VESKTARN_CWD__=/workspace\n");
    // The host path of the workspace is translated to `/workspace`. The ephemeral flag ends the
    // session after this command, which is why the variable is gone in the next one.
    auto mapped = exec_result({{"command", "pwd"},
                               {"sessionId", "s"},
                               {"cwd", workspace_.string()},
                               {"ephemeralSession", true}});
    EXPECT_EQ(mapped["output"], "/workspace\n__VESKTARN_CWD__=/workspace\n");
    auto fresh = exec_result({{"command", "echo \"[$GREETING]\""}, {"sessionId", "s"}});
    EXPECT_EQ(fresh["output"], "[]\n__VESKTARN_CWD__=/workspace\n");
}

TEST_F(ContainerExec, ReportsTheWorkspaceFilesACommandChanged) {
    struct Case {
        Json arguments;
        Json metadata;
    };
    // The order of the rows matters, because the third and fourth use the file made by the first.
    // The `touch` gives the file the times it already has, so nothing counts as changed.
    const Case cases[] = {
        {{{"command", "echo a > made.txt"}, {"sessionId", "s"}, {"trackFileChanges", true}},
         {{"changed_files", {"made.txt"}}}},
        {{{"command", "echo b > one-shot.txt"}, {"trackFileChanges", true}},
         {{"changed_files", {"one-shot.txt"}}}},
        {{{"command", "cat made.txt"}, {"sessionId", "s"}, {"trackFileChanges", true}}, nullptr},
        {{{"command", "touch made.txt -r made.txt"}, {"trackFileChanges", true}}, nullptr},
        {{{"command", "echo c > untracked.txt"}, {"sessionId", "s"}}, nullptr},
    };
    for (const auto& [arguments, metadata] : cases) {
        const auto result = exec_result(arguments);
        // A result without changes has no metadata at all, which reads as null here.
        EXPECT_EQ(result.value("metadata", Json(nullptr)), metadata) << arguments.dump();
    }
    // The file was written all the same; it went unreported only because tracking was not asked
    // for.
    EXPECT_TRUE(fs::exists(workspace_ / "untracked.txt"));
}

TEST_F(ContainerExec, StreamsLiveOutputAsShellOutputEvents) {
    // The lock guards the list because the callback may run on another thread than the test.
    std::mutex mutex;
    std::vector<Json> events;
    auto app = harness_.app();
    // Built by hand so that a callback can collect the events; the rest is the app's own state.
    ContainerExecServices services{*app.state<containers::runtime::ContainerRuntime>(),
                                   *app.state<policies::network::NetworkGuardState>(),
                                   sessions(),
                                   *app.state<jobs::ShellJobManager>(),
                                   app.runtime(),
                                   [&](const std::string& event, const Json& payload) {
                                       std::lock_guard lock(mutex);
                                       events.push_back({{"event", event}, {"payload", payload}});
                                   }};
    ContainerExecRequest request;
    request.bot_id = agent_;
    // The pause separates the two lines, so they arrive as at least two events.
    request.command = "echo first; sleep 1; echo second";
    request.session_id = "live";
    request.output_event_id = "call-9";
    auto result = app.runtime().block_on(container_exec(services, request));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->output, "first\nsecond\n__VESKTARN_CWD__=/workspace\n");
    {
        // The lock is held only within this block. Kept any longer, it would make the callback
        // wait if the next run emitted something.
        std::lock_guard lock(mutex);
        ASSERT_GE(events.size(), 2u);
        // Each event carries the whole output so far, not just the new part: first `first`, at the
        // end both lines. The directory marker and the final newline are left out.
        EXPECT_EQ(events.front(), (Json{{"event", "tool-shell-output"},
                                        {"payload", {{"id", "call-9"}, {"output", "first"}}}}));
        EXPECT_EQ(events.back(),
                  (Json{{"event", "tool-shell-output"},
                        {"payload", {{"id", "call-9"}, {"output", "first\nsecond"}}}}));
        // Emptied so that the check at the end sees only what the one-shot run emits.
        events.clear();
    }
    // One-shot runs emit nothing.
    request.session_id.reset();
    auto one_shot = app.runtime().block_on(container_exec(services, request));
    ASSERT_TRUE(one_shot) << one_shot.error();
    // A one-shot run puts one more newline before the marker than a session does, hence the blank
    // line.
    EXPECT_EQ(one_shot->output, "first\nsecond\n\n__VESKTARN_CWD__=/workspace\n");
    std::lock_guard lock(mutex);
    EXPECT_TRUE(events.empty());
}

TEST_F(ContainerExec, ATimeOutEndsTheCommandInsideTheContainer) {
    struct Case {
        Json arguments;
        std::string output;
    };
    // Each sleep has its own length, so its process can be told apart by its command line. The
    // rows cover a session and a one-shot run, each with a single process and with a second one in
    // the background.
    const Case cases[] = {
        {{{"command", "sleep 301"}, {"sessionId", "slow"}, {"timeoutMs", 1500}},
         "Command timed out after 1500ms"},
        {{{"command", "sleep 302 & sleep 303"}, {"sessionId", "slow"}, {"timeoutMs", 1200}},
         "Command timed out after 1200ms"},
        {{{"command", "sleep 306"}, {"timeoutMs", 1000}}, "Command timed out after 1000ms"},
        {{{"command", "sleep 307 & sleep 308"}, {"timeoutMs", 1000}},
         "Command timed out after 1000ms"},
    };
    for (const auto& [arguments, output] : cases) {
        // A time-out is an answered call whose output is just the message, without a directory
        // marker.
        EXPECT_EQ(exec_result(arguments), (Json{{"success", false}, {"output", output}}));
    }
    // Answering in time is not enough: the processes in the container must be gone too, including
    // those put in the background.
    for (const char* command :
         {"sleep 301", "sleep 302", "sleep 303", "sleep 306", "sleep 307", "sleep 308"}) {
        EXPECT_TRUE(ends_in_container(command)) << command;
    }
    // The session is dropped along with its shell. Its key is made of `container:`, the agent and
    // the session id.
    EXPECT_EQ(harness_.app().runtime().block_on(sessions()->find("container:" + agent_ + ":slow")),
              nullptr);
    // The same id simply gets a new shell.
    EXPECT_EQ(exec_result({{"command", "echo again"}, {"sessionId", "slow"}})["output"],
              "again\n__VESKTARN_CWD__=/workspace\n");
}

TEST_F(ContainerExec, HugeTimeLimitsLetTheCommandFinish) {
    for (const auto timeout : testing::kHugeTimeoutsMs) {
        // Null stands for a one-shot run, so each limit is tried both ways.
        for (const Json& session : {Json(nullptr), Json("long")}) {
            // The short sleep makes the command outlast a deadline that had overflowed into the
            // past; such a limit would end it before `done` is printed.
            Json arguments = {{"command", "sleep 0.3; echo done"}, {"timeoutMs", timeout}};
            if (!session.is_null()) {
                arguments["sessionId"] = session;
            }
            const auto result = exec_result(arguments);
            EXPECT_EQ(result["success"], true) << timeout << " " << result.dump();
            EXPECT_TRUE(result["output"].get<std::string>().starts_with("done\n"))
                << timeout << " " << result.dump();
        }
    }
}

TEST_F(ContainerExec, CancelEndsACommandThatNeverEnds) {
    // The call returns only when the command ends, so it needs a thread of its own while the test
    // cancels it.
    auto running = std::async(std::launch::async, [this] {
        return exec_result({{"command", "echo started; tail -f /dev/null"}, {"sessionId", "c"}});
    });
    // Waiting for the process makes sure that the session exists and the command is running before
    // the cancel is sent.
    ASSERT_TRUE(starts_in_container("tail -f /dev/null"));
    EXPECT_EQ(harness_.call("cancel_shell_session", {{"sessionId", "c"}, {"botId", agent_}}).value,
              Json(nullptr));
    const auto result = running.get();
    EXPECT_EQ(result["success"], false);
    // The error carries what the shell had printed by then: the start marker with its 32 hex
    // digits, followed by the command's own output.
    EXPECT_TRUE(
        std::regex_match(result["output"].get<std::string>(),
                         std::regex("shell session exited unexpectedly before completing command: "
                                    "__VESK_SESSION_START__[0-9a-f]{32}\\s+started")))
        << result["output"];
    // Ending the shell on the host must also end the process inside the container.
    EXPECT_TRUE(ends_in_container("tail -f /dev/null"));
}

TEST_F(ContainerExec, AnEngineThatDiesMidCommandFailsItClearly) {
    auto running = std::async(std::launch::async, [this] {
        return exec_result({{"command", "sleep 304"}, {"sessionId", "d"}});
    });
    ASSERT_TRUE(starts_in_container("sleep 304"));
    // The session is looked up by its full key to get at its process. That process is on the host,
    // so the kill hits the engine's side and not the `sleep` itself.
    const auto session =
        harness_.app().runtime().block_on(sessions()->find("container:" + agent_ + ":d"));
    ASSERT_NE(session, nullptr);
    ::kill(session->shell_pid(), SIGKILL);
    const auto result = running.get();
    EXPECT_EQ(result["success"], false);
    // The command had printed nothing yet, so only the start marker follows the message.
    EXPECT_TRUE(
        std::regex_match(result["output"].get<std::string>(),
                         std::regex("shell session exited unexpectedly before completing command: "
                                    "__VESK_SESSION_START__[0-9a-f]{32}")))
        << result["output"];
    EXPECT_TRUE(ends_in_container("sleep 304"));
}

TEST_F(ContainerExec, HugeOutputKeepsItsLastMegabyte) {
    // Each line is 17 bytes with its newline, so 3,000,000 bytes end 10 characters into a line.
    // The first `echo` finishes that line and puts `end` on one of its own.
    const std::string command = "yes 0123456789abcdef | head -c 3000000; echo; echo end";
    const auto session = exec_result({{"command", command}, {"sessionId", "big"}});
    EXPECT_EQ(session["success"], true);
    const std::string session_output = session["output"];
    // A session keeps the end of the output and puts the notice in front.
    EXPECT_TRUE(session_output.starts_with("[output truncated]\n")) << session_output.substr(0, 80);
    EXPECT_TRUE(session_output.ends_with("\nend\n__VESKTARN_CWD__=/workspace\n"))
        << session_output.substr(session_output.size() -
                                 std::min<std::size_t>(80, session_output.size()));
    // The kept part is at most 1,048,576 bytes; the 100 on top leave room for the notice and the
    // directory marker.
    EXPECT_LE(session_output.size(), 1'048'576u + 100u);

    const auto one_shot = exec_result({{"command", command}});
    const std::string one_shot_output = one_shot["output"];
    // A one-shot run does the opposite: it keeps the beginning and puts the notice last.
    EXPECT_TRUE(one_shot_output.starts_with("0123456789abcdef\n"));
    EXPECT_TRUE(one_shot_output.ends_with("\n\n[output truncated]"));
    // The 20 extra bytes are two newlines and the 18 characters of `[output truncated]`.
    EXPECT_EQ(one_shot_output.size(), 1'048'576u + 20u);
}

TEST_F(ContainerExec, BackgroundJobsEndWithTheContainerStop) {
    const auto started = exec_result({{"command", "sleep 305"}, {"runInBackground", true}});
    EXPECT_EQ(started["success"], true);
    std::smatch match;
    const std::string text = started["output"];
    // Matches the whole reply in order to capture the job's id, 12 hex digits, which is needed to
    // ask for its state later.
    ASSERT_TRUE(
        std::regex_match(text, match,
                         std::regex("Started background job ([0-9a-f]{12})\\. Read its output with "
                                    "shell_job_output and stop it with shell_job_kill\\.")))
        << text;
    const std::string job = match[1];
    // Opens a session as well, so that the stop has both a job and a session to end.
    exec_result({{"command", "export KEPT=1"}, {"sessionId", "s"}});
    ASSERT_TRUE(starts_in_container("sleep 305"));

    const auto stopped = harness_.call("stop_container", {{"botId", agent_}});
    EXPECT_TRUE(stopped.ok) << stopped.value.dump();
    EXPECT_EQ(harness_.app().runtime().block_on(sessions()->find("container:" + agent_ + ":s")),
              nullptr);
    std::string status;
    // The job may notice the stop only after a while, so its state is polled every 100 ms, for
    // about ten seconds at most.
    for (int round = 0; round < 100; ++round) {
        status = harness_.call("tool_shell_job_output", {{"jobId", job}}).value["output"];
        if (status.find(" — running after ") == std::string::npos) {
            break;
        }
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_NE(status.find("(sleep 305) — failed: shell session exited unexpectedly before "
                          "completing command: "),
              std::string::npos)
        << status;
    // Uses the raw call, because a missing container is an error of the call itself and not a
    // failed command.
    const auto after = exec(Json{{"command", "true"}, {"sessionId", "s"}});
    EXPECT_FALSE(after.ok);
    EXPECT_EQ(after.value, "No container for agent '" + agent_ + "'");
}

TEST(ContainerExecErrors, WrapsOnlyTimeOutsAndShellsEndedUnderAStartedCommand) {
    struct Case {
        std::string error;
        bool wrapped;
    };
    // The time-out prefix alone is enough, even with no number after it, but one letter less is
    // not. An ended shell counts only if the start marker follows, which shows that the command
    // had begun; an engine message in that place means it never ran.
    const Case cases[] = {
        {"Command timed out after 5ms", true},
        {"Command timed out after ", true},
        {"Command timed out afte", false},
        {"shell session exited unexpectedly before completing command: "
         "__VESK_SESSION_START__0123",
         true},
        {"shell session exited unexpectedly before completing command: Error: no such container",
         false},
        {"failed to spawn shell session: No such file or directory", false},
        {"shell session did not emit a completion marker", false},
    };
    for (const auto& [error, wrapped] : cases) {
        EXPECT_EQ(should_wrap_container_shell_error(error), wrapped) << error;
    }
}

TEST(ContainerExecErrors, BlocksBeforeTheLookupAndRejectsAnAgentWithoutAContainer) {
    testing::CommandHarness harness;
    containers::runtime::register_container_runtime(harness.app());
    ASSERT_TRUE(
        policies::network::register_network_guard(harness.app(), app::network_guard_bundle_json())
            .has_value());
    register_shell_services(harness.app());
    // Adds a custom block for one host, so the first call below has something to run into.
    ASSERT_TRUE(harness.app().state<policies::network::NetworkGuardState>()->replace_config(
        {true, "recommended", {"blocked.test"}, {}, std::nullopt}));

    // The agent has no container, yet the answer is the block and not a failed lookup, so the
    // guard runs first. A blocked command is an answered call with `success` set to false.
    const auto blocked = harness.call(
        "container_exec", {{"botId", "nobody"}, {"command", "curl https://blocked.test"}});
    EXPECT_TRUE(blocked.ok);
    EXPECT_EQ(blocked.value,
              (Json{{"success", false},
                    {"output", "Zorazir Ovadi blocked this command. Zorazir Ovadi blocked "
                               "'blocked.test' because it matched 'blocked.test' from custom "
                               "block rule."}}));
    // Nothing blocks this command, so it gets as far as the lookup, and the call itself fails.
    const auto answer = harness.call(
        "container_exec", {{"botId", "nobody"}, {"command", "true"}, {"sessionId", "s"}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, "No container for agent 'nobody'");
    // A request without a command is refused as an error too.
    EXPECT_FALSE(harness.call("container_exec", {{"botId", "nobody"}}).ok);
}

} // namespace
} // namespace tarn::shell_sessions
