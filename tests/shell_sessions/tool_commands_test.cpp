/*
 * Drives the shell tool and its job and cancel commands end to end, with real shells in a
 * temporary workspace. The fixture registers the mount and network policies and the shell
 * services, then allows the workspace as a root; most tests go through the command table, while
 * the one on live output calls the tool directly to supply its own event sink. Named sessions and
 * background jobs outlast the call that started them, so tests look them up, poll them or cancel
 * them afterwards.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/resources.hpp"
#include "platform/pty/session_members.hpp"
#include "policies/mount/setup.hpp"
#include "policies/mount/state.hpp"
#include "policies/network/setup.hpp"
#include "session_fixture.hpp"
#include "shell_sessions/jobs/manager.hpp"
#include "shell_sessions/registry.hpp"
#include "shell_sessions/setup.hpp"
#include "shell_sessions/shell_tool.hpp"
#include "support/command_harness.hpp"
#include "support/temp_dir.hpp"
#include "support/time_limits.hpp"

namespace tarn::shell_sessions {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The real command table with the shell services and a workspace under an allowed root.
class ToolCommandsTest : public ::testing::Test {
protected:
    ToolCommandsTest() : ws_(fs::canonical(workspace_.path())) {
        EXPECT_TRUE(policies::mount::register_mount_policy(harness_.app()));
        EXPECT_TRUE(policies::network::register_network_guard(harness_.app(),
                                                              app::network_guard_bundle_json()));
        register_shell_services(harness_.app());
        // The list is copied, extended and put back whole, so roots that were already allowed stay
        // in it.
        auto allowlist = mount_policy()->current_allowlist();
        allowlist.allowed_roots.push_back({ws_.string(), true, std::nullopt});
        mount_policy()->replace_allowlist(allowlist);
    }
    // Sessions are dropped while the runtime and the workspace still exist. The members go after
    // this body in reverse order, the folder before the harness.
    ~ToolCommandsTest() override {
        harness_.app().runtime().block_on(sessions()->drop_sessions_with_prefix(""));
    }

    std::shared_ptr<policies::mount::MountPolicyState> mount_policy() {
        return harness_.app().state<policies::mount::MountPolicyState>();
    }
    std::shared_ptr<ShellSessionManager> sessions() {
        return harness_.app().state<ShellSessionManager>();
    }

    // Expects the call itself to be accepted, not the command to succeed: refusals and time-outs
    // also arrive as ok answers, with success false inside. The arguments are taken by value, so
    // adding the workspace leaves the caller's object alone.
    Json shell(Json arguments) {
        arguments["workspaceRoot"] = ws_.string();
        auto answer = harness_.call("tool_shell", arguments);
        EXPECT_TRUE(answer.ok) << answer.value.dump();
        return answer.value;
    }
    Json call(const std::string& command, const Json& arguments) {
        auto answer = harness_.call(command, arguments);
        EXPECT_TRUE(answer.ok) << answer.value.dump();
        return answer.value;
    }
    // Starts a background job and reads its id, 12 hex digits, from the answer text. Without a
    // match the expectation fails and an empty string is returned. The owner is sent as the
    // session id.
    std::string start_job(const std::string& command, const std::optional<std::string>& owner) {
        Json arguments = {{"command", command}, {"runInBackground", true}};
        if (owner) {
            arguments["sessionId"] = *owner;
        }
        const auto started = shell(arguments);
        std::smatch match;
        // The match keeps iterators into this string, so it has to be a named copy that lives as
        // long as the match.
        const std::string output = started["output"];
        EXPECT_TRUE(std::regex_search(output, match, std::regex("job ([0-9a-f]{12})\\.")))
            << output;
        return match.size() > 1 ? match[1].str() : "";
    }
    Json job_output(const std::string& id) {
        return call("tool_shell_job_output", {{"jobId", id}});
    }
    // Polls until the job's status text no longer reads running.
    Json finished_job_output(const std::string& id) {
        // 200 rounds of 50 ms give the job about ten seconds. After that the latest answer is
        // returned as it is, so a stuck job fails the caller's check and does not hang the test.
        for (int i = 0; i < 200; ++i) {
            auto output = job_output(id);
            if (output["output"].get<std::string>().find("\u2014 running after") ==
                std::string::npos) {
                return output;
            }
            std::this_thread::sleep_for(50ms);
        }
        return job_output(id);
    }

    tarn::testing::CommandHarness harness_;
    tarn::testing::TempDir workspace_;
    fs::path ws_;
};

TEST_F(ToolCommandsTest, RunsACommandAndReportsChangedFiles) {
    { std::ofstream(ws_ / "old.txt") << "x"; }
    // The stream above closes at the end of its block, so old.txt is on disk before the shell
    // deletes it. Creation and deletion are both reported, in sorted order.
    const auto result = shell(
        {{"command", "echo made > new.txt; rm old.txt; echo done"}, {"trackFileChanges", true}});
    EXPECT_EQ(result, (Json{{"success", true},
                            {"output", "done\n__VESKTARN_CWD__=" + ws_.string() + "\n"},
                            {"metadata", {{"changed_files", {"new.txt", "old.txt"}}}}}));
    // Without trackFileChanges the result has no metadata key, and a silent command gets the "(no
    // output)" text.
    const auto quiet = shell({{"command", "true"}});
    EXPECT_EQ(quiet, (Json{{"success", true},
                           {"output", "(no output)\n__VESKTARN_CWD__=" + ws_.string() + "\n"}}));
}

TEST_F(ToolCommandsTest, OneOffCallsGetFreshShellsAndNamedSessionsPersist) {
    // No session id is given, so the export is lost with its shell and the next call prints empty
    // brackets.
    shell({{"command", "export V=kept"}});
    EXPECT_EQ(shell({{"command", "echo \"[$V]\""}})["output"],
              "[]\n__VESKTARN_CWD__=" + ws_.string() + "\n");
    shell({{"command", "export V=kept; mkdir -p sub; cd sub"}, {"sessionId", "chat-1"}});
    // The variable survives in the named session, but the directory does not: after "cd sub" the
    // next call starts in the workspace root again, as the marker line shows.
    EXPECT_EQ(shell({{"command", "echo \"[$V]\""}, {"sessionId", "chat-1"}})["output"],
              "[kept]\n__VESKTARN_CWD__=" + ws_.string() + "\n");
    // The flag ends even an existing named session once the call is done. The manager files it
    // under the id with "host:" in front.
    shell({{"command", "true"}, {"sessionId", "chat-1"}, {"ephemeralSession", true}});
    EXPECT_EQ(harness_.app().runtime().block_on(sessions()->find("host:chat-1")), nullptr);
}

TEST_F(ToolCommandsTest, RefusesBeforeAnythingRuns) {
    const auto outside = shell({{"command", "touch /etc/hostname"}});
    EXPECT_EQ(outside, (Json{{"success", false},
                             {"output", "Access denied: shell command references path "
                                        "'/etc/hostname' outside the configured directories."}}));
    // An empty list of roots is not the same as leaving the list out: it permits no directory, so
    // even the workspace is refused.
    EXPECT_EQ(shell({{"command", "ls"}, {"accessRoots", Json::array()}})["output"],
              "Shell working directory is outside the configured directories");
    EXPECT_EQ(shell({{"command", "touch x"},
                     {"accessRoots", {{{"path", ws_.string()}, {"read_write", false}}}}})["output"],
              "Shell command may write in a read-only directory");
    // The refusal has to come before the shell gets the command, otherwise touch would have left
    // this file.
    EXPECT_FALSE(fs::exists(ws_ / "x"));
    const auto bad_cwd = shell({{"command", "ls"}, {"cwd", "missing"}});
    EXPECT_EQ(bad_cwd["success"], false);
    // The command is missing here, so the call itself is rejected; the harness is used directly
    // because shell() expects an accepted call.
    const auto rejected = harness_.call("tool_shell", {{"workspaceRoot", ws_.string()}});
    EXPECT_FALSE(rejected.ok);
}

TEST_F(ToolCommandsTest, FailedRunsAreResultsAndLeaveNoSession) {
    const auto timed = shell({{"command", "sleep 30"}, {"timeoutMs", 1200}, {"sessionId", "t"}});
    EXPECT_EQ(timed, (Json{{"success", false}, {"output", "Command timed out after 1200ms"}}));
    // The session goes with the timed-out command, so a later call under the same id cannot land
    // in a shell still busy with the sleep.
    EXPECT_EQ(harness_.app().runtime().block_on(sessions()->find("host:t")), nullptr);
}

TEST_F(ToolCommandsTest, HugeTimeLimitsLetTheCommandFinish) {
    // Limits this large could overflow when turned into a deadline. A wrapped deadline would lie
    // in the past and cut the command off during its 0.3 second sleep.
    for (const auto timeout : tarn::testing::kHugeTimeoutsMs) {
        const auto result = shell({{"command", "sleep 0.3; echo done"}, {"timeoutMs", timeout}});
        EXPECT_EQ(result["success"], true) << timeout << ": " << result.dump();
        EXPECT_TRUE(result["output"].get<std::string>().starts_with("done\n")) << result.dump();
    }
}

TEST_F(ToolCommandsTest, BackgroundJobsReportOutputAndStop) {
    const auto id = start_job("echo started; sleep 0.3; echo finished", std::nullopt);
    const auto done = finished_job_output(id);
    EXPECT_EQ(done["success"], true);
    const std::string text = done["output"];
    // The age is given in whole seconds, so a job of about 0.3 seconds reads "after 0s".
    EXPECT_TRUE(text.starts_with("Job " + id +
                                 " (echo started; sleep 0.3; echo finished) \u2014 "
                                 "completed after 0s\nstarted\nfinished"))
        << text;

    const auto slow = start_job("sleep 300", "owner-a");
    const auto early = job_output(slow);
    EXPECT_EQ(early["output"],
              "Job " + slow + " (sleep 300) \u2014 running after 0s\n(no output yet)");
    const auto stopped = call("tool_shell_job_kill", {{"jobId", slow}});
    EXPECT_EQ(stopped["success"], true);
    EXPECT_TRUE(stopped["output"].get<std::string>().starts_with("Job " + slow + " stopped ("));
    // The status is polled because the job may still read as running for a moment after the stop
    // request is answered.
    EXPECT_TRUE(finished_job_output(slow)["output"].get<std::string>().find(
                    "\u2014 killed after") != std::string::npos);

    EXPECT_EQ(call("tool_shell_job_kill", {{"jobId", "nope"}}),
              (Json{{"success", false}, {"output", "No background job with id nope"}}));
    EXPECT_EQ(job_output("nope"),
              (Json{{"success", false},
                    {"output", "No background job with id nope. It may have finished more than 30 "
                               "minutes ago."}}));
}

TEST_F(ToolCommandsTest, AtMostFiveRunningJobsPerOwner) {
    std::vector<std::string> ids;
    for (int i = 0; i < 5; ++i) {
        ids.push_back(start_job("sleep 300", "busy"));
    }
    // The sixth job for this owner is refused. It goes through shell() because start_job would
    // expect an id in the answer.
    EXPECT_EQ(shell({{"command", "sleep 300"}, {"runInBackground", true}, {"sessionId", "busy"}}),
              (Json{{"success", false},
                    {"output", "Too many background jobs are already running (5). Wait for one to "
                               "finish or stop one with shell_job_kill."}}));
    // The limit counts per owner, so another session can still start a job.
    const auto other = start_job("true", "calm");
    EXPECT_FALSE(other.empty());
    call("tool_shell_job_kill", {{"jobId", ids.front()}});
    // A slot is free only once the job has ended, so the test waits for that before starting a
    // replacement.
    finished_job_output(ids.front());
    EXPECT_FALSE(start_job("sleep 300", "busy").empty());
    // Cancelling the session also kills the background jobs it owns, not just a command in its
    // shell. The first id was already killed by itself above.
    call("cancel_shell_session", {{"sessionId", "busy"}});
    for (const auto& id : ids) {
        EXPECT_NE(finished_job_output(id)["output"].get<std::string>().find("\u2014 killed after"),
                  std::string::npos);
    }
}

TEST_F(ToolCommandsTest, CancelEndsTheRunningCommandAndItsProcesses) {
    // This first call creates the session, so the shell's process id can be noted before the long
    // command occupies it.
    shell({{"command", "true"}, {"sessionId", "c"}});
    const auto shell_pid =
        harness_.app().runtime().block_on(sessions()->find("host:c"))->shell_pid();
    // The call blocks until its command ends, so it runs on another thread while this one sends
    // the cancel.
    auto running = std::async(std::launch::async, [&] {
        return shell({{"command", "sleep 400 & sleep 400"}, {"sessionId", "c"}});
    });
    // Gives the shell time to start both sleeps, one in the background and one in the foreground;
    // cancelling earlier might find neither.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(call("cancel_shell_session", {{"sessionId", "c"}}), Json(nullptr));
    const auto result = running.get();
    EXPECT_EQ(result["success"], false);
    EXPECT_TRUE(result["output"].get<std::string>().starts_with(
        "shell session exited unexpectedly before completing command: "));
    // Looks for remaining processes through the shell's id, so the background sleep must be gone
    // as well as the shell.
    EXPECT_TRUE(testing::session_processes_gone(shell_pid));
    // Cancelling a session that never existed is no error and gives the same null answer.
    EXPECT_EQ(call("cancel_shell_session", {{"sessionId", "never"}, {"botId", "b"}}),
              Json(nullptr));
}

TEST_F(ToolCommandsTest, StreamsLiveOutputEventsWithTheCallId) {
    // The event callback may run on a runtime thread, so the callback and the checks below both
    // take this lock.
    std::mutex mutex;
    std::vector<Json> events;
    auto jobs = harness_.app().state<jobs::ShellJobManager>();
    auto rewriter = harness_.app().state<ShellCommandRewriter>();
    ShellToolServices services{*mount_policy(),
                               *harness_.app().state<policies::network::NetworkGuardState>(),
                               sessions(),
                               *jobs,
                               *rewriter,
                               [&](const std::string& event, const Json& payload) {
                                   std::lock_guard lock(mutex);
                                   events.push_back({{"event", event}, {"payload", payload}});
                               }};
    ShellToolRequest request;
    request.command = "echo first; sleep 0.5; echo second";
    request.workspace_root = ws_.string();
    request.output_event_id = "call-7";
    auto result = harness_.app().runtime().block_on(tool_shell(services, request));
    EXPECT_TRUE(result.success);
    std::lock_guard lock(mutex);
    ASSERT_GE(events.size(), 2u);
    // Each event carries the output so far, not just the new part: "first", then "first\nsecond".
    // The half second pause keeps the two lines from arriving as one event, and the directory
    // marker is not streamed.
    EXPECT_EQ(events.front(), (Json{{"event", "tool-shell-output"},
                                    {"payload", {{"id", "call-7"}, {"output", "first"}}}}));
    EXPECT_EQ(events.back(), (Json{{"event", "tool-shell-output"},
                                   {"payload", {{"id", "call-7"}, {"output", "first\nsecond"}}}}));
}

TEST_F(ToolCommandsTest, UsesTheCommandRewriteHookWhenAsked) {
    auto rewriter = harness_.app().state<ShellCommandRewriter>();
    std::optional<std::string> seen_stats_id;
    rewriter->prepare = [&](const std::string& command, const std::optional<std::string>& stats_id)
        -> Result<std::optional<PreparedShellCommand>> {
        seen_stats_id = stats_id;
        // For "ls" this gives echo "rewritten:$MARK" # ls, where the original is only a comment.
        // MARK comes from the variables returned beside the command, so the shell prints
        // "rewritten:m".
        return PreparedShellCommand{
            "echo \"rewritten:$MARK\" # " + command, {{"MARK", "m"}}, Json()};
    };
    // What this returns ends up under context_saver in the result's metadata.
    rewriter->finish = [](const PreparedShellCommand&) -> std::optional<Json> {
        return Json{{"optimized", true}};
    };
    const auto result =
        shell({{"command", "ls"}, {"sessionId", "s"}, {"contextSaverEnabled", true}});
    EXPECT_EQ(result, (Json{{"success", true},
                            {"output", "rewritten:m\n__VESKTARN_CWD__=" + ws_.string() + "\n"},
                            {"metadata", {{"context_saver", {{"optimized", true}}}}}}));
    // The hook receives the session id as its statistics id.
    EXPECT_EQ(seen_stats_id, "s");
    // The hook is still installed, but without contextSaverEnabled it is not used; otherwise this
    // would print "rewritten:m" too.
    EXPECT_EQ(shell({{"command", "echo plain"}})["output"],
              "plain\n__VESKTARN_CWD__=" + ws_.string() + "\n");
}

} // namespace
} // namespace tarn::shell_sessions
