/*
 * Follows one command's text through the shell protocol: wrapping it in a script that prints start
 * and end markers, spotting the finished end line in a stream, and cutting output, folder and
 * success out of what arrived. The markers carry an id, which lets the parser tell this command's
 * lines from other text. Further cases cover the views taken before completion: the live snapshot
 * and the detection of a command that waits for input.
 */
#include <gtest/gtest.h>

#include <string>

#include "shell_sessions/completion_scan.hpp"
#include "shell_sessions/interactive_prompt.hpp"
#include "shell_sessions/markers.hpp"
#include "shell_sessions/output.hpp"
#include "shell_sessions/output_buffer.hpp"
#include "shell_sessions/wrap.hpp"

namespace tarn::shell_sessions {
namespace {

constexpr std::string_view kId = "0123456789abcdef0123456789abcdef";

std::string start() {
    return start_marker(kId);
}
// Builds the completion line as a terminal delivers it, with CRLF. The status is text, not a
// number, so that malformed values such as "1x" can be passed too.
std::string end_line(std::string_view status, std::string_view cwd) {
    return end_marker(kId) + "__EXIT=" + std::string(status) + "__CWD=" + std::string(cwd) + "\r\n";
}

// A single quote inside a quoted word closes the quotes, adds a double-quoted quote and opens them
// again, so x'y becomes 'x'"'"'y'. A failing `cd` stores its status and skips the command, yet the
// end line is still printed.
TEST(WrapPosixCommand, BuildsTheOneLineScript) {
    EXPECT_EQ(wrap_posix_command("echo 'a b'", std::string("/w d"), kId, {{"A", "x'y"}}),
              "printf '%s\\n' '__VESK_SESSION_START__0123456789abcdef0123456789abcdef'; "
              "__vesk_exit=0; export A='x'\"'\"'y'; cd '/w d' || __vesk_exit=$?; "
              "if [ \"$__vesk_exit\" -eq 0 ]; then eval 'echo '\"'\"'a b'\"'\"''; "
              "__vesk_exit=$?; fi; printf '%s__EXIT=%s__CWD=%s\\n' "
              "'__VESK_SESSION_END__0123456789abcdef0123456789abcdef' \"$__vesk_exit\" \"$PWD\"");
    EXPECT_EQ(wrap_posix_command("true", std::nullopt, kId, {}).find("cd "), std::string::npos);
    // A terminal may echo the script back. The end marker and `__EXIT=` therefore stand apart in
    // it, as a printf argument and its format, and meet only in the printed line; otherwise the
    // echo would look like completion.
    EXPECT_EQ(wrap_posix_command("x", std::nullopt, kId, {}).find(completion_needle(kId)),
              std::string::npos);
}

// PowerShell doubles a single quote inside a quoted word. `$LASTEXITCODE` is cleared first so that
// an older program's code is not reported, and `$?` is saved right after the block because the
// next statement changes it. The result is 0 on success, a native program's non-zero code if there
// is one, and otherwise 1.
TEST(WrapPowershellCommand, BuildsTheLines) {
    const auto script =
        wrap_powershell_command("Get-Item x", std::string("C:\\it's"), kId, {{"N", "v"}});
    EXPECT_EQ(
        script,
        "Write-Output '__VESK_SESSION_START__0123456789abcdef0123456789abcdef'\n"
        "$__veskExit = 0\n$ProgressPreference = 'SilentlyContinue'\n$env:N = 'v'\n"
        "try { Set-Location -LiteralPath 'C:\\it''s' -ErrorAction Stop } catch { $_; "
        "$__veskExit = 1 }\nif ($__veskExit -eq 0) {\n$global:LASTEXITCODE = $null\n& {\n"
        "Get-Item x\n}\n$__veskCommandSucceeded = $?\n$__veskNativeExit = $LASTEXITCODE\n"
        "$__veskExit = if ($__veskCommandSucceeded) { 0 } elseif ($__veskNativeExit -ne "
        "$null -and $__veskNativeExit -ne 0) { $__veskNativeExit } else { 1 }\n}\n"
        "Write-Output \"__VESK_SESSION_END__0123456789abcdef0123456789abcdef__EXIT=$($__veskExit)"
        "__CWD=$((Get-Location).Path)\"");
}

// CRLF becomes a plain line feed, the folder is trimmed, and an empty body turns into "(no
// output)". Exit codes such as 127 and -1 parse normally and merely clear the success flag. With
// truncation the start marker may have been dropped, so all text before the end line counts as the
// body, under a note.
TEST(ParseShellOutput, CutsTheBodyAndCompletionLine) {
    struct Case {
        std::string raw;
        bool truncated;
        std::string output;
        std::string cwd;
        bool success;
    };
    const Case cases[] = {
        {"noise " + start() + "\r\nhello\r\nworld\r\n" + end_line("0", "/w"), false, "hello\nworld",
         "/w", true},
        {start() + "\n" + end_line("0", " /home/u "), false, "(no output)", "/home/u", true},
        {start() + "\nx\n" + end_line("127", "/tmp"), false, "x", "/tmp", false},
        {start() + "\nx\n" + end_line("-1", "/tmp"), false, "x", "/tmp", false},
        {"tail of big output\n" + end_line("0", "/w"), true,
         "[output truncated]\ntail of big output", "/w", true},
        {end_line("0", "/w"), true, "[output truncated]", "/w", true},
        // The echo of a script holds the start marker too; the body follows the last one.
        {start() + " typed\n" + start() + "\nreal\n" + end_line("0", "/w"), false, "real", "/w",
         true},
    };
    for (const auto& c : cases) {
        auto parsed = parse_shell_output_with_truncation(c.raw, kId, c.truncated);
        ASSERT_TRUE(parsed) << c.raw << parsed.error();
        EXPECT_EQ(*parsed, (ShellCommandResult{c.output, c.cwd, c.success})) << c.raw;
    }
}

// With truncation off, a start marker is required. The folder is looked for before the exit code
// is read, so an empty `__EXIT=` is reported as a missing cwd. The code must be numeric to its
// last character and in range: "1x" fails on its tail, and 99999999999 does not fit in 32 bits.
TEST(ParseShellOutput, ReportsBrokenStreams) {
    struct Case {
        std::string raw;
        std::string error;
    };
    const Case cases[] = {
        {start() + "\nx\n", "shell session did not emit a completion marker"},
        {"x\n" + end_line("0", "/w"), "shell session did not emit a start marker"},
        {start() + "\n" + end_marker(kId) + "__EXIT=\nmore",
         "shell session completion marker is missing cwd: __EXIT="},
        {start() + "\n" + end_marker(kId) + "__EXIT=0\n",
         "shell session completion marker is missing cwd: __EXIT=0"},
        {start() + "\n" + end_line("1x", "/w"),
         "shell session exit code was not numeric: __EXIT=1x__CWD=/w"},
        {start() + "\n" + end_line("99999999999", "/w"),
         "shell session exit code was not numeric: __EXIT=99999999999__CWD=/w"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_shell_output_with_truncation(c.raw, kId, false);
        ASSERT_FALSE(parsed) << c.raw;
        EXPECT_EQ(parsed.error(), c.error);
    }
}

// There is no snapshot before the start marker or while the body is blank, which differs from the
// "(no output)" of a finished command. A completion line that has already arrived is cut off, and
// truncated text is shown without a start marker.
TEST(LiveShellOutputSnapshot, ShowsTheOutputSoFar) {
    EXPECT_EQ(live_shell_output_snapshot("before", kId, false), std::nullopt);
    EXPECT_EQ(live_shell_output_snapshot(start() + "\n  \n", kId, false), std::nullopt);
    EXPECT_EQ(live_shell_output_snapshot(start() + "\r\none\r\ntwo", kId, false), "one\ntwo");
    EXPECT_EQ(live_shell_output_snapshot(start() + "\nall\n" + end_line("0", "/w"), kId, false),
              "all");
    EXPECT_EQ(live_shell_output_snapshot("rest\n", kId, true), "[output truncated]\nrest");
}

// The stream cut at every place, in every size of read, into a buffer that drops its front.
TEST(CompletionScan, CompleteOnlyOnceTheWholeLineArrived) {
    // The 300 leading characters overflow the 128 the buffer is given, so its front is dropped
    // before the markers arrive. The "$ " at the end stands for text that follows the completion
    // line.
    const std::string stream =
        std::string(300, 'x') + "\n" + start() + "\nout\n" + end_line("127", "/work") + "$ ";
    // Index of the line feed that ends the completion line, 434 in this stream; completion may be
    // reported once at least 435 characters have been appended.
    const auto line_feed = stream.find('\n', stream.find(completion_needle(kId)));
    for (const std::size_t read_size : {1u, 3u, 7u, 64u, 4096u}) {
        OutputBuffer buffer(128);
        // The scan works across successive reads, so each read size starts with a fresh one and a
        // fresh buffer.
        CompletionScan completion(completion_needle(kId));
        std::size_t first_complete_at = 0;
        for (std::size_t at = 0; at < stream.size() && first_complete_at == 0; at += read_size) {
            buffer.append_read(std::string_view(stream).substr(at, read_size));
            if (completion.complete(buffer.text(), buffer.appended())) {
                first_complete_at = buffer.appended();
            }
        }
        // `appended` counts the whole stream, not what the buffer still holds, so it compares with
        // a stream offset. The read that brings the line feed ends at most read_size past its
        // index: single characters give exactly 435, and one read of 4096 takes all 437.
        EXPECT_GT(first_complete_at, line_feed) << read_size;
        EXPECT_LE(first_complete_at, line_feed + read_size) << read_size;
        const auto parsed = parse_shell_output_with_truncation(buffer.text(), kId, true);
        ASSERT_TRUE(parsed) << read_size;
        EXPECT_EQ(parsed->cwd, "/work");
        EXPECT_FALSE(parsed->success);
    }
}

// Letter case does not matter, and the question has to be the last thing in the output. A bare
// "Name:" is not taken for a prompt, since ordinary output can end that way, and a "Password:"
// followed by the completion line belongs to a command that has already ended.
TEST(InteractivePromptError, RecognisesQuestionsWaitingForInput) {
    const std::string needle = completion_needle(kId);
    const std::string prompts[] = {"Overwrite file? [Y/n] ", "Password:",
                                   "Enter passphrase:",      "login:",
                                   "PRESS ANY KEY to go on", "Continue (yes/no)?\r\n(yes/no):"};
    for (const auto& prompt : prompts) {
        auto message = interactive_prompt_error(start() + "\nline\n" + prompt, needle);
        ASSERT_TRUE(message) << prompt;
        EXPECT_TRUE(message->starts_with(
            "Command stopped because it appears to be waiting for interactive input. Rerun it "
            "with explicit non-interactive flags or provide the choice in the command.\n\n"
            "Recent output:\n"));
    }
    EXPECT_FALSE(interactive_prompt_error(start() + "\nName:", needle));
    EXPECT_FALSE(interactive_prompt_error(start() + "\nPassword:\n" + end_line("0", "/"), needle));
}

TEST(InteractivePromptError, ListsAtMostTwentyRecentLines) {
    std::string raw = start() + "\n";
    for (int i = 1; i <= 25; ++i) {
        raw += "line " + std::to_string(i) + "\n";
    }
    raw += "Password:";
    auto message = interactive_prompt_error(raw, completion_needle(kId));
    ASSERT_TRUE(message);
    std::string expected = "Recent output:\n";
    for (int i = 7; i <= 25; ++i) {
        expected += "line " + std::to_string(i) + "\n";
    }
    expected += "Password:";
    EXPECT_TRUE(message->ends_with(expected)) << *message;
}

} // namespace
} // namespace tarn::shell_sessions
