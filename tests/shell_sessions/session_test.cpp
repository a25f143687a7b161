/*
 * Runs real shells through SessionFixture and checks what a session keeps between commands, how
 * its output is cleaned, cut and streamed, and which events end it. Commands go in by id, such as
 * "s", while sessions are looked up and dropped as "host:s". Tests of an ending note the shell's
 * pid while the session still exists, then check that the manager has let go of the session, that
 * its processes are gone, or both.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/pty/pty.hpp"
#include "platform/pty/session_members.hpp"
#include "session_fixture.hpp"
#include "support/temp_dir.hpp"

namespace tarn::shell_sessions {
namespace {

using testing::detached_children_in;
using testing::kDetachedChildren;
using testing::process_gone;
using testing::session_processes_gone;
using testing::SessionFixture;
using namespace std::chrono_literals;

TEST(ShellSession, RunsCommandsInOnePersistentShell) {
    SessionFixture fixture;
    tarn::testing::TempDir dir;
    auto first = fixture.exec("s", "export GREETING=hi; cd /tmp; echo \"a 'b'\"");
    ASSERT_TRUE(first) << first.error();
    // The result holds the output, the folder the shell is in afterwards and the success flag, so
    // the "cd" inside the command shows up as "/tmp".
    EXPECT_EQ(*first, (ShellCommandResult{"a 'b'", "/tmp", true}));
    auto second = fixture.exec("s", "echo $GREETING; pwd");
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->output, "hi\n/tmp");
    auto silent = fixture.exec("s", "true", dir.path().string());
    ASSERT_TRUE(silent);
    EXPECT_EQ(*silent, (ShellCommandResult{"(no output)", dir.path().string(), true}));
    // The function returns 3 instead of exiting, so the command fails while the shell lives on.
    auto failing = fixture.exec("s", "printf 'x\\n'; exit_code() { return 3; }; exit_code");
    ASSERT_TRUE(failing);
    EXPECT_FALSE(failing->success);
    // A folder that cannot be entered gives a result with success false, not an error, and the
    // command after it must not run.
    auto missing_dir = fixture.exec("s", "echo never", std::string("/no/such/dir"));
    ASSERT_TRUE(missing_dir);
    EXPECT_FALSE(missing_dir->success);
    EXPECT_EQ(missing_dir->output.find("never"), std::string::npos);
}

TEST(ShellSession, KeepsTheNewestMegabyteOfHugeOutput) {
    SessionFixture fixture;
    auto huge = fixture.exec("s", "head -c 3000000 /dev/zero | tr '\\0' a; echo; echo END");
    ASSERT_TRUE(huge) << huge.error();
    EXPECT_TRUE(huge->output.starts_with("[output truncated]\n"));
    EXPECT_TRUE(huge->output.ends_with("aaaa\nEND"));
    // The limit is 1,048,576 bytes; the extra 32 leave room for the truncation line, which takes
    // 19 with its line break.
    EXPECT_LE(huge->output.size(), 1'048'576u + 32);
    auto next = fixture.exec("s", "echo small");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->output, "small");
}

TEST(ShellSession, ReplacesInvalidUtf8AndBinaryBytes) {
    SessionFixture fixture;
    auto binary = fixture.exec("s", "printf 'a\\377\\376b\\000c'");
    ASSERT_TRUE(binary) << binary.error();
    // Each of the two invalid bytes becomes its own U+FFFD (EF BF BD), while the zero byte stays.
    // The literal is split before "b" because "b" is a hex digit and would be read as part of the
    // escape. The zero byte is added as a string of length one, since a C string would end at it.
    EXPECT_EQ(binary->output, "a\xEF\xBF\xBD\xEF\xBF\xBD"
                              "b" +
                                  std::string(1, '\0') + "c");
}

TEST(ShellSession, ShellThatExitsFailsTheCommandAndIsReplaced) {
    SessionFixture fixture;
    ASSERT_TRUE(fixture.exec("s", "echo warm"));
    // Read now, because the lookup gives null once the shell has ended.
    const pid_t old_shell = fixture.session("host:s")->shell_pid();
    auto ended = fixture.exec("s", "echo bye; exit 4");
    ASSERT_FALSE(ended);
    EXPECT_TRUE(
        ended.error().starts_with("shell session exited unexpectedly before completing command: "))
        << ended.error();
    EXPECT_EQ(fixture.session("host:s"), nullptr);
    EXPECT_TRUE(session_processes_gone(old_shell));
    auto again = fixture.exec("s", "echo back");
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->output, "back");
    // A shell killed in the middle of a command.
    auto killed = fixture.exec("s", "echo half; kill -KILL $$; echo never");
    ASSERT_FALSE(killed);
    EXPECT_TRUE(killed.error().starts_with(
        "shell session exited unexpectedly before completing command: "));
    EXPECT_TRUE(fixture.exec("s", "true"));
}

TEST(ShellSession, TimeLimitKillsTheShellAndEverythingItStarted) {
    SessionFixture fixture;
    ASSERT_TRUE(fixture.exec("s", "export KEEP=1"));
    const pid_t shell = fixture.session("host:s")->shell_pid();
    // One sleep runs in the background and one in the foreground, so ending just the command being
    // waited for would leave a process in the session.
    auto timed = fixture.exec("s", "sleep 300 & sleep 300", std::nullopt, 2500ms);
    ASSERT_FALSE(timed);
    EXPECT_EQ(timed.error(), "Command timed out after 2500ms");
    EXPECT_TRUE(session_processes_gone(shell));
    EXPECT_EQ(fixture.session("host:s"), nullptr);
    // The exported KEEP is empty here, which shows that this is a new shell and not the old one
    // recovered.
    auto fresh = fixture.exec("s", "echo \"[$KEEP]\"");
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->output, "[]");
}

TEST(ShellSession, StopsACommandWaitingForInput) {
    SessionFixture fixture;
    const auto started = std::chrono::steady_clock::now();
    // The prompt ends in a space and no line break, and the error text is expected without that
    // space. The 60 s limit lies well above the 30 s checked below, so a pass means that the wait
    // for input ended the command, not the time limit.
    auto asked = fixture.exec("s", "echo 'Deleting all'; printf 'Proceed? [y/N]: '; read answer",
                              std::nullopt, 60s);
    ASSERT_FALSE(asked);
    EXPECT_TRUE(asked.error().starts_with(
        "Command stopped because it appears to be waiting for interactive input. Rerun it "
        "with explicit non-interactive flags or provide the choice in the command.\n\n"
        "Recent output:\n"));
    // The recent lines begin right after the start marker's prefix, its token included.
    EXPECT_TRUE(asked.error().ends_with("\nDeleting all\nProceed? [y/N]:")) << asked.error();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    EXPECT_EQ(fixture.session("host:s"), nullptr);
}

TEST(ShellSession, DroppingASessionEndsItsRunningCommand) {
    SessionFixture fixture;
    ASSERT_TRUE(fixture.exec("s", "true"));
    const pid_t shell = fixture.session("host:s")->shell_pid();
    // exec blocks its caller, so it runs on another thread while this one drops the session.
    auto running = std::async(std::launch::async, [&] {
        return fixture.exec("s", "sleep 200 & (sleep 300; echo) | cat; wait");
    });
    std::this_thread::sleep_for(500ms);
    // Confirms that the command is really running: besides the shell's own process group there
    // must be at least one more.
    EXPECT_GE(platform::pty::live_process_groups_of_session(shell).size(), 2u);
    fixture.drop("host:s");
    auto result = running.get();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with(
        "shell session exited unexpectedly before completing command: "));
    EXPECT_TRUE(session_processes_gone(shell));
}

TEST(ShellSession, CommandsOfOneSessionRunOneAfterTheOther) {
    SessionFixture fixture;
    auto first = std::async(std::launch::async,
                            [&] { return fixture.exec("s", "echo one; sleep 0.5; echo one-end"); });
    auto second = std::async(
        std::launch::async, [&] { return fixture.exec("s", "echo two; sleep 0.2; echo two-end"); });
    // Either command may get the shell first, so the test checks just that neither output contains
    // lines of the other.
    auto a = first.get();
    auto b = second.get();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->output, "one\none-end");
    EXPECT_EQ(b->output, "two\ntwo-end");
}

TEST(ShellSession, OutputBetweenCommandsIsNotPartOfTheNext) {
    SessionFixture fixture;
    // The command returns at once and its background job prints about 0.3 s later; the 800 ms
    // pause lets "stray" arrive while no command is running.
    ASSERT_TRUE(fixture.exec("s", "(sleep 0.3; echo stray) &"));
    std::this_thread::sleep_for(800ms);
    auto next = fixture.exec("s", "echo mine");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->output, "mine");
}

TEST(ShellSession, StreamsLiveOutputAndAlwaysTheFinalText) {
    SessionFixture fixture;
    std::mutex mutex;
    std::vector<std::string> seen;
    // The callback may run on a thread of the runtime, so the mutex guards the list both here and
    // in the checks below.
    auto live = std::make_shared<const LiveOutputCallback>([&](const std::string& text) {
        std::lock_guard lock(mutex);
        seen.push_back(text);
    });
    auto result = fixture.exec("s", "echo one; sleep 0.6; echo two", std::nullopt, 30s, live);
    ASSERT_TRUE(result);
    std::lock_guard lock(mutex);
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front(), "one");
    // Updates carry the whole text so far, not just the new part: the last one is "one" and "two"
    // together.
    EXPECT_EQ(seen.back(), "one\ntwo");
}

TEST(ShellSessionManager, PrunesIdleSessionsAtTheNextCommand) {
    SessionFixture fixture(std::chrono::milliseconds(300));
    ASSERT_TRUE(fixture.exec("idle", "true"));
    const pid_t shell = fixture.session("host:idle")->shell_pid();
    std::this_thread::sleep_for(600ms);
    // After 600 ms of rest the first session is past its 300 ms limit. This command uses another
    // id, so it does not renew the idle one.
    ASSERT_TRUE(fixture.exec("other", "true"));
    EXPECT_EQ(fixture.session("host:idle"), nullptr);
    EXPECT_TRUE(session_processes_gone(shell));
}

TEST(ShellSessionManager, DropsSessionsByPrefix) {
    SessionFixture fixture;
    ASSERT_TRUE(fixture.exec("a1", "true"));
    ASSERT_TRUE(fixture.exec("a2", "true"));
    ASSERT_TRUE(fixture.exec("b", "true"));
    fixture.runtime().block_on(fixture.manager().drop_sessions_with_prefix("host:a"));
    EXPECT_EQ(fixture.session("host:a1"), nullptr);
    EXPECT_EQ(fixture.session("host:a2"), nullptr);
    EXPECT_NE(fixture.session("host:b"), nullptr);
    // Dropping a key that has no session must simply return.
    fixture.drop("host:missing");
}

// Closing the session, the shell's own end and the app's quit end what the shell left running on
// its own.
TEST(ShellSession, DetachedChildrenEndWithTheSession) {
    // The lambdas capture nothing, so they convert to plain function pointers and get the fixture
    // of the current round as an argument.
    const std::vector<std::pair<const char*, void (*)(SessionFixture&)>> endings = {
        {"session closed", [](SessionFixture& fixture) { fixture.drop("host:s"); }},
        {"shell exited", [](SessionFixture& fixture) { (void)fixture.exec("s", "exit"); }},
        {"app quit", [](SessionFixture&) { platform::pty::end_every_child_session(); }},
    };
    for (const auto& [ending, end] : endings) {
        SCOPED_TRACE(ending);
        tarn::testing::TempDir dir;
        SessionFixture fixture;
        // The pid files are written relative to the working folder, so the command has to start in
        // the folder that is searched next.
        ASSERT_TRUE(fixture.exec("s", kDetachedChildren, dir.path().string()));
        const auto detached = detached_children_in(dir.path());
        ASSERT_EQ(detached.size(), 3u);
        // The pids come in the order setsid, middle, daemon. The middle process never called
        // setsid, so just the first and last are expected to have left the shell's session.
        for (const pid_t pid : {detached.front(), detached.back()}) {
            EXPECT_NE(::getsid(pid), fixture.session("host:s")->shell_pid()) << "left the session";
        }
        end(fixture);
        // The middle process counts here too: it ended long ago, but its pid stays in use until
        // its parent collects it.
        for (const pid_t pid : detached) {
            EXPECT_TRUE(process_gone(pid)) << pid;
        }
    }
}

} // namespace
} // namespace tarn::shell_sessions
