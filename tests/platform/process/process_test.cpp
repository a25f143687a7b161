/*
 * Runs real shell commands through run_program and run_program_within and checks the output, exit
 * code, signal or error that comes back. Streams::Capture gathers both outputs in the result,
 * while a reader callback gets standard output piece by piece and can end the child early. The
 * limited form answers in two layers: the outer fails when the program cannot start, the inner is
 * empty when the time ran out. Other tests cover the descriptors, directory and environment a
 * child receives. Those that kill a child note the pid of a process it started and poll until that
 * is gone.
 */
#include "platform/process/run_program.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/fs/unique_fd.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tarn::platform::process {
namespace {

TEST(RunProgram, CapturesBothStreamsAndTheExitCode) {
    // The argument after the script is $0, so the second sh only fills that place and "two words"
    // arrives whole as $1.
    auto exit =
        run_program({"sh",
                     {"-c", "printf 'out %s' \"$1\"; printf 'err' >&2; exit 3", "sh", "two words"},
                     Streams::Capture});
    ASSERT_TRUE(exit.has_value()) << exit.error();
    EXPECT_EQ(exit->exit_code, 3);
    EXPECT_FALSE(exit->success());
    EXPECT_EQ(exit->standard_output, "out two words");
    EXPECT_EQ(exit->standard_error, "err");
}

// Both pipes have to be read side by side: a parent reading one to its end first would wait
// forever on a child blocked by the other, full one.
TEST(RunProgram, DrainsLargeOutputOnBothStreams) {
    // Far more than a pipe buffer on each stream, written interleaved.
    auto exit = run_program(
        {"sh",
         {"-c",
          "i=0; while [ $i -lt 2000 ]; do echo 0123456789012345678901234567890123456789012345678; "
          "echo 0123456789012345678901234567890123456789012345678 >&2; i=$((i+1)); done"},
         Streams::Capture});
    ASSERT_TRUE(exit.has_value());
    EXPECT_TRUE(exit->success());
    // Each line is 49 digits and a newline, so 2000 rounds make 100000 bytes on each stream.
    EXPECT_EQ(exit->standard_output.size(), 2000u * 50u);
    EXPECT_EQ(exit->standard_error.size(), 2000u * 50u);
}

TEST(RunProgram, GivesTheChildNoInputWhenCapturing) {
    // cat returns only at the end of its input; with the test's own input inherited it could wait
    // forever.
    auto exit = run_program({"sh", {"-c", "cat; echo done"}, Streams::Capture});
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(exit->standard_output, "done\n");
}

TEST(RunProgram, FeedsTheGivenInputAndEndsIt) {
    // 4 MiB is far more than a Linux pipe holds by default, so the input cannot be handed over in
    // one go before the child reads.
    const std::string big(4 * 1024 * 1024, 'x');
    struct Case {
        const char* script;
        std::string input;
        std::string output;
    };
    const Case cases[] = {
        {"cat", "line one\nline two", "line one\nline two"},
        {"wc -c", big, std::to_string(big.size()) + "\n"},
        {"cat >/dev/null; echo done", "", "done\n"},
        // Stops reading at once: the writer meets a closed pipe and the process carries on.
        {"exec 0<&-; echo closed", big, "closed\n"},
    };
    for (const Case& c : cases) {
        HostCommand command{"sh", {"-c", c.script}, Streams::Capture};
        // Set for the empty input as well: cat still has to see the end of its input before "done"
        // is printed.
        command.standard_input = c.input;
        const auto run = run_program(command);
        ASSERT_TRUE(run.has_value()) << run.error();
        EXPECT_EQ(run->standard_output, c.output) << c.script;
        EXPECT_TRUE(run->success()) << c.script;
    }
}

TEST(RunProgram, ReportsASignal) {
    // $$ is the shell's own pid, so it dies by the signal and leaves no exit code.
    auto exit = run_program({"sh", {"-c", "kill -TERM $$"}, Streams::Capture});
    ASSERT_TRUE(exit.has_value());
    EXPECT_FALSE(exit->exit_code.has_value());
    EXPECT_EQ(exit->signal, SIGTERM);
    EXPECT_FALSE(exit->success());
}

TEST(RunProgram, ReportsAProgramThatCannotStart) {
    // A bare name, a path with slashes and an empty name all have to give the same error.
    for (const char* program : {"tarn-no-such-program", "/no/such/program", ""}) {
        auto exit = run_program({program, {}, Streams::Capture});
        ASSERT_FALSE(exit.has_value()) << program;
        EXPECT_EQ(exit.error(), "No such file or directory") << program;
    }
}

TEST(RunProgram, InheritsTheStreamsByDefault) {
    auto exit = run_program({"true", {}});
    ASSERT_TRUE(exit.has_value());
    EXPECT_TRUE(exit->success());
    EXPECT_TRUE(exit->standard_output.empty());
}

// The app's sockets and files reach no program it runs, also those opened without close-on-exec
// (as Asio opens its sockets); the descriptors a command passes still do.
TEST(RunProgram, AChildGetsOnlyItsStreamsAndThePassedDescriptors) {
    testing::TempDir folder;
    // Neither this nor the next descriptor is close-on-exec, so both would survive into the child
    // if nothing else kept them out.
    const platform::fs::UniqueFd socket(::socket(AF_INET, SOCK_STREAM, 0));
    const platform::fs::UniqueFd file(::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY));
    // The reverse case: close-on-exec would drop this one, so it reaches the child only because
    // the command lists it.
    const platform::fs::UniqueFd passed(
        ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(socket.valid() && file.valid() && passed.valid());
    HostCommand run{"sh", {"-c", "ls /proc/$$/fd"}, Streams::Capture};
    run.passed_descriptors.push_back(passed.get());

    auto exit = run_program(run);

    ASSERT_TRUE(exit.has_value()) << exit.error();
    // 0 to 2 are the streams and 3 is the passed descriptor. Its number here is higher, because
    // socket and file were opened before it and are still open.
    EXPECT_EQ(exit->standard_output, "0\n1\n2\n3\n");
}

TEST(RunProgram, SetsTheWorkingDirectoryAndEnvironmentChanges) {
    testing::TempDir folder;
    testing::ScopedEnv env{{"TARN_KEPT", "kept"}, {"TARN_REPLACED", "old"}};
    HostCommand run{
        "sh", {"-c", "pwd; echo \"$TARN_KEPT $TARN_REPLACED $TARN_ADDED\""}, Streams::Capture};
    run.working_directory = folder.path();
    // These are changes on top of the inherited environment, not a replacement for it: TARN_KEPT
    // is not named and still reaches the child.
    run.environment = {{"TARN_REPLACED", "new"}, {"TARN_ADDED", "added"}};

    auto exit = run_program(run);

    ASSERT_TRUE(exit.has_value()) << exit.error();
    EXPECT_EQ(exit->standard_output,
              std::filesystem::canonical(folder.path()).string() + "\nkept new added\n");
}

// A folder given by descriptor is the one the child starts in, even after its name was taken
// by a link elsewhere; the named working directory is then not used.
TEST(RunProgram, StartsInTheFolderADescriptorHolds) {
    testing::TempDir temp;
    const auto top = std::filesystem::canonical(temp.path());
    std::filesystem::create_directories(top / "checked");
    std::filesystem::create_directories(top / "elsewhere");
    // The descriptor refers to the folder itself and not to its name, so after the rename it still
    // leads to what is then called "moved".
    const platform::fs::UniqueFd folder(::open((top / "checked").c_str(), O_PATH | O_DIRECTORY));
    ASSERT_TRUE(folder.valid());
    std::filesystem::rename(top / "checked", top / "moved");
    // From here on the old name leads to "elsewhere", so the printed path tells whether the child
    // started by name or by descriptor.
    std::filesystem::create_directory_symlink(top / "elsewhere", top / "checked");
    HostCommand run{"pwd", {"-P"}, Streams::Capture};
    run.working_directory = top / "checked";
    run.working_directory_fd = folder.get();

    auto exit = run_program(run);

    ASSERT_TRUE(exit.has_value()) << exit.error();
    EXPECT_EQ(exit->standard_output, (top / "moved").string() + "\n");
}

TEST(RunProgram, KillsAChildAndWhatItStartedPastTheTimeLimitWhenAsked) {
    testing::TempDir folder;
    // $! is the pid of the background sleep, and wait keeps the shell itself running past the
    // limit.
    HostCommand run{"sh", {"-c", "sleep 30 & echo $! > pid; echo started; wait"}, Streams::Capture};
    run.working_directory = folder.path();

    // The kill has to reach the sleep too: ending the shell alone would leave it running as an
    // orphan.
    auto exit = run_program_within(run, std::chrono::milliseconds(300), PastLimit::Kill);

    ASSERT_TRUE(exit.has_value()) << exit.error();
    EXPECT_FALSE(exit->has_value());
    const pid_t sleeper = std::stoi(testing::read_file(folder / "pid"));
    // A killed process may take a moment to disappear, so this polls for up to 100 * 20 ms = 2
    // seconds.
    for (int waited = 0; testing::process_alive(sleeper) && waited < 100; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(testing::process_alive(sleeper));
}

TEST(RunProgram, AReaderGetsTheOutputAndEndsTheChildWhenItHasEnough) {
    testing::TempDir folder;
    HostCommand endless{
        "sh", {"-c", "sleep 30 & echo $! > pid; while true; do echo line; done"}, Streams::Inherit};
    endless.working_directory = folder.path();
    std::string seen;
    // Makes a reader that asks to stop, by returning false, once size bytes have come in. The
    // readers share seen by reference, hence the clear() between the two runs.
    const auto until = [&seen](std::size_t size) {
        return [&seen, size](std::string_view piece) {
            seen += piece;
            return seen.size() < size;
        };
    };

    // LeaveRunning concerns only the time limit; a reader that returns false still gets the child
    // and its sleep killed.
    auto stopped = run_program_within(endless, std::chrono::seconds(30), PastLimit::LeaveRunning,
                                      until(100000));

    ASSERT_TRUE(stopped.has_value() && stopped->has_value());
    EXPECT_TRUE((*stopped)->stopped_early);
    EXPECT_EQ((*stopped)->signal, SIGKILL);
    // What goes to the reader is not kept in the result a second time.
    EXPECT_EQ((*stopped)->standard_output, "");
    // A piece is appended whole before its size is counted, so the total may overshoot.
    EXPECT_GE(seen.size(), 100000u);
    EXPECT_TRUE(seen.starts_with("line\nline\n"));
    const pid_t sleeper = std::stoi(testing::read_file(folder / "pid"));
    for (int waited = 0; testing::process_alive(sleeper) && waited < 100; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(testing::process_alive(sleeper));

    seen.clear();
    // Only 4 + 6 = 10 bytes reach a reader that would stop at 1000, so the child ends by itself.
    // Standard error goes to the result and not to the reader.
    auto whole = run_program_within({"sh", {"-c", "echo one; echo two >&2; echo three"}},
                                    std::chrono::seconds(30), PastLimit::LeaveRunning, until(1000));
    ASSERT_TRUE(whole.has_value() && whole->has_value());
    EXPECT_FALSE((*whole)->stopped_early);
    EXPECT_EQ((*whole)->exit_code, 0);
    EXPECT_EQ(seen, "one\nthree\n");
    EXPECT_EQ((*whole)->standard_error, "two\n");
}

// With a reader, standard error is bounded as well: past its bound the child is ended.
TEST(RunProgram, AReaderKeepsStandardErrorUpToItsBound) {
    const HostCommand chatty{
        "sh", {"-c", "head -c 3145728 /dev/zero | tr '\\0' e >&2; echo done"}, Streams::Inherit};
    std::string output;
    auto exit = run_program_within(chatty, std::chrono::seconds(30), PastLimit::Kill,
                                   [&](std::string_view piece) {
                                       output += piece;
                                       return true;
                                   });
    ASSERT_TRUE(exit.has_value() && exit->has_value());
    EXPECT_FALSE((*exit)->stopped_early);
    // Exit code 0 and the "done" line show that the child ran to its own end although it wrote 3
    // MiB of errors; the result keeps just the first kMaxReaderErrorBytes of them.
    EXPECT_EQ((*exit)->exit_code, 0);
    EXPECT_EQ(output, "done\n");
    EXPECT_EQ((*exit)->standard_error, std::string(kMaxReaderErrorBytes, 'e'));
}

TEST(RunProgram, AFastChildIsNotHeldByTheTimeLimit) {
    HostCommand run{"sh", {"-c", "echo quick"}, Streams::Capture};
    auto exit = run_program_within(run, std::chrono::seconds(30), PastLimit::Kill);
    ASSERT_TRUE(exit.has_value() && exit->has_value());
    EXPECT_EQ((*exit)->standard_output, "quick\n");
}

} // namespace
} // namespace tarn::platform::process
