/*
 * Runs grep_workspace with the real rg, with no rg, and with shell scripts that play a slow,
 * failing, refused or endless rg. The rule under test is that rg's answer counts only if it ended
 * properly or was stopped at 500 lines; otherwise its output is dropped and the tool's own walk
 * searches again. The two ways print paths differently, with rg's lines starting with "./" and the
 * walk's without, so the expected text also shows which one answered. FakePath supplies the folder
 * for PATH and ScopedEnv puts it in place for one test.
 */
#include "workspace/files/grep.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/sandbox/confined_launch.hpp"
#include "policies/mount/blocked.hpp"
#include "support/eventually.hpp"
#include "support/process.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "workspace/workspace_fixture.hpp"

namespace tarn::workspace::files {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using workspace::ToolResult;

// A folder standing in for PATH: empty (no rg), or with a script named rg.
class FakePath {
public:
    // With no script the folder stays empty. The execute bits are needed because a file without
    // them cannot be started as a program.
    explicit FakePath(const std::string& rg_script = "") {
        if (!rg_script.empty()) {
            const auto rg = temp_ / "rg";
            std::ofstream(rg) << "#!/bin/sh\n" << rg_script << "\n";
            fs::permissions(rg, fs::perms(0755));
        }
    }
    // The temporary folder comes first, so its rg is found before an installed one. The system
    // folders stay behind it for programs the scripts call, such as sleep.
    std::string path() const { return temp_.path().string() + ":/usr/bin:/bin"; }
    fs::path rg() const { return temp_.path() / "rg"; }
    // Leaves out the system folders, so an rg installed there is not found.
    std::string only() const { return temp_.path().string(); }

private:
    tarn::testing::TempDir temp_{"tarn-fake-path"};
};

class GrepTest : public ::testing::Test {
protected:
    testing::WorkspaceFixture w;

    void SetUp() override {
        w.write("src/main.rs", "fn main() {\n    let value = -x;\n}\n");
        // The capital V makes this line a match only when case is ignored, and the CRLF ending
        // checks that no carriage return is left in the output.
        w.write("src/lib.rs", "pub fn Value() {}\r\n");
        w.write("notes.md", "value in notes\n");
        w.write("node_modules/dep/index.js", "value\n");
        w.write(".hidden/file.txt", "value\n");
        w.write("config/.env", "value=secret\n");
        // The length is given so that all seven bytes are taken: five letters, the byte 0xff and
        // the newline. 0xff cannot occur in UTF-8, so rg's output has to be repaired and the walk
        // passes the file over.
        w.write("bin.dat", std::string("value\xff\n", 7));
    }

    ToolResult grep(const std::string& pattern, const std::string& path = ".",
                    std::optional<std::string> glob = {}, std::optional<bool> ci = {},
                    std::chrono::milliseconds limit = kRipgrepLimit) {
        return grep_workspace({pattern, path, glob, ci, w.ws_text()}, w.allowlist(), limit);
    }
};

using testing::sorted_lines;

// Whether a process started by this test process still runs rg.
bool rg_running() {
    // Looks at descendants of the test process, so an rg that someone else runs on the machine
    // does not count.
    const auto pids = tarn::testing::descendants_of(::getpid());
    return std::any_of(pids.begin(), pids.end(), [](pid_t pid) {
        const auto program = tarn::testing::process_executable(pid);
        // A process may end between the listing and this lookup. One without a readable program
        // counts as not being rg.
        return program && program->filename() == "rg";
    });
}

TEST_F(GrepTest, RipgrepFindsMatchesAndBlockedFilesAreDropped) {
    const auto found = grep("value");
    ASSERT_TRUE(found.success) << found.output;
    // rg skips hidden folders and node_modules itself and shows bad bytes replaced; the blocked
    // .env is dropped.
    EXPECT_EQ(sorted_lines(found.output),
              (std::vector<std::string>{"./bin.dat:1:value\uFFFD", "./notes.md:1:value in notes",
                                        "./src/main.rs:2:    let value = -x;"}));
    // Paths are relative to the searched folder, so lib.rs appears without src.
    const auto insensitive = grep("value", "src", "*.rs", true);
    EXPECT_EQ(sorted_lines(insensitive.output),
              (std::vector<std::string>{"./lib.rs:1:pub fn Value() {}",
                                        "./main.rs:2:    let value = -x;"}));
}

TEST_F(GrepTest, APatternStartingWithADashIsAPattern) {
    // Placed bare on a command line, -x would be read as an option of rg.
    const auto found = grep("-x");
    EXPECT_TRUE(found.success);
    EXPECT_EQ(found.output, "./src/main.rs:2:    let value = -x;");
}

TEST_F(GrepTest, AFileRootRunsInItsFolder) {
    const auto found = grep("value", "src/main.rs");
    EXPECT_EQ(found.output, "main.rs:2:    let value = -x;");
    // Finding nothing is a success with a message, not a failure.
    const auto none = grep("absent", "src");
    EXPECT_TRUE(none.success);
    EXPECT_EQ(none.output, "No matches found in " + w.ws_text() + "/src");
}

TEST_F(GrepTest, WithoutRipgrepTheWalkSearches) {
    FakePath empty;
    tarn::testing::ScopedEnv env{{"PATH", empty.only()}};
    const auto found = grep("value");
    ASSERT_TRUE(found.success);
    // Hidden entries, node_modules, the blocked .env and non-UTF-8 files are left out.
    EXPECT_EQ(sorted_lines(found.output),
              (std::vector<std::string>{"notes.md:1:value in notes",
                                        "src/main.rs:2:    let value = -x;"}));
    // The walk prints paths relative to its root. When the root is the file itself nothing is left
    // of the name, so the line starts with the colon.
    EXPECT_EQ(grep("value", "src/main.rs").output, ":2:    let value = -x;");
    EXPECT_EQ(grep("VALUE", "src", {}, true).output.find("lib.rs:1:pub fn Value() {}") !=
                  std::string::npos,
              true);
    EXPECT_EQ(grep("value", ".", "*.md").output, "notes.md:1:value in notes");
    // An empty glob matches no name; an invalid one is ignored.
    EXPECT_TRUE(grep("value", ".", "  ").output.starts_with("No matches found in "));
    // The two lines are those of the search without a glob, which shows that the bad filter was
    // dropped and did not empty the result.
    EXPECT_EQ(sorted_lines(grep("value", ".", "[").output).size(), 2u);

    // The note on why rg was not used appears only when nothing was found; the matches above come
    // without it.
    const auto none = grep("absent");
    EXPECT_EQ(none.output, "No matches found in " + w.ws_text() +
                               "\n\n[rg fallback: Could not run ripgrep in " + w.ws_text() +
                               ": No such file or directory]");
    const auto invalid = grep("(unclosed");
    EXPECT_FALSE(invalid.success);
    EXPECT_EQ(invalid.output, "Invalid regex pattern: missing ): (unclosed");
}

TEST_F(GrepTest, ASlowRipgrepIsAbandonedForTheWalk) {
    // The script sleeps for 3s against a limit of 200ms. Had the tool waited for it, the line it
    // prints would show up in the result.
    FakePath slow("sleep 3; echo 'fake:1:never used'");
    tarn::testing::ScopedEnv env{{"PATH", slow.path()}};
    const auto found = grep("value", ".", {}, {}, 200ms);
    EXPECT_EQ(sorted_lines(found.output),
              (std::vector<std::string>{"notes.md:1:value in notes",
                                        "src/main.rs:2:    let value = -x;"}));
    const auto none = grep("absent", ".", {}, {}, 200ms);
    EXPECT_EQ(none.output, "No matches found in " + w.ws_text() +
                               "\n\n[rg fallback: Ripgrep timed out after 200ms in " + w.ws_text() +
                               "]");
}

TEST_F(GrepTest, AFailingRipgrepIsNotTrustedEvenWithOutput) {
    // The script prints a believable match and then ends with status 2. The expected line carries
    // the file's real text, so the printed one must have been thrown away.
    FakePath failing("echo 'notes.md:1:made up'; echo 'bad glob' >&2; exit 2");
    tarn::testing::ScopedEnv env{{"PATH", failing.path()}};
    EXPECT_EQ(grep("value", ".", "*.md").output, "notes.md:1:value in notes");
    EXPECT_EQ(grep("absent").output, "No matches found in " + w.ws_text() +
                                         "\n\n[rg fallback: rg grep failed in " + w.ws_text() +
                                         " with status 2: bad glob]");
}

// bubblewrap that cannot make the namespace ends with rg's "nothing found" status: its words on
// standard error tell the two apart. The rg here says them from inside a namespace that started.
TEST_F(GrepTest, ANamespaceThatFailedToStartIsNotNothingFound) {
    // The message below is one bubblewrap prints, so it has a meaning only where rg is started
    // through it.
    if (!platform::sandbox::confinement_layers().mount_namespace) {
        GTEST_SKIP() << "rg starts without a namespace here";
    }
    // Status 1 is also how rg reports no match. Taken at its word, it would hide the match in
    // notes.md.
    FakePath refused("echo 'bwrap: Creating new namespace failed: Resource temporarily "
                     "unavailable' >&2; exit 1");
    tarn::testing::ScopedEnv env{{"PATH", refused.path()}};
    EXPECT_EQ(grep("value", ".", "*.md").output, "notes.md:1:value in notes");
    EXPECT_EQ(grep("absent").output,
              "No matches found in " + w.ws_text() + "\n\n[rg fallback: Could not run ripgrep in " +
                  w.ws_text() +
                  ": bwrap: Creating new namespace failed: Resource temporarily unavailable]");

    // Words on standard error that do not come from bwrap leave status 1 with its usual meaning,
    // so the answer carries no fallback note.
    FakePath quiet("echo 'rg: a note' >&2; exit 1");
    // Covers the outer PATH. Objects are destroyed in reverse order, so this setting ends before
    // the one beneath it.
    tarn::testing::ScopedEnv quiet_env{{"PATH", quiet.path()}};
    EXPECT_EQ(grep("absent").output, "No matches found in " + w.ws_text());
}

TEST_F(GrepTest, ManyMatchesGiveTheFirst500Lines) {
    std::string many;
    // Each file comes to about 469 kB, so rg still has much to print when the 500th line has been
    // read.
    for (int i = 0; i < 40000; ++i) {
        many += "value " + std::to_string(i) + "\n";
    }
    for (const char* name : {"many/a.txt", "many/b.txt"}) {
        w.write(name, many);
    }
    const auto found = grep("value", "many");
    ASSERT_TRUE(found.success) << found.output;
    const auto lines = testing::split_lines(found.output);
    ASSERT_EQ(lines.size(), 500u);
    // rg may search files in parallel, so either file may supply lines, in any mix. Each line must
    // still be whole.
    for (const auto& line : lines) {
        EXPECT_TRUE(line.starts_with("./a.txt:") || line.starts_with("./b.txt:")) << line;
        EXPECT_NE(line.find(":value "), std::string::npos) << line;
    }
    // Checked once without waiting: rg has to be gone by the time the call returns.
    EXPECT_FALSE(rg_running());
}

// An rg that would print forever is ended once 500 lines are kept; its line numbers are its pid.
TEST_F(GrepTest, RipgrepIsEndedAtTheLimit) {
    // It holds a lock on its own file while it runs.
    FakePath endless("exec 9< \"$0\"; /usr/bin/flock 9 || exit 1; "
                     "while true; do echo \"notes.md:1:value in notes\"; done");
    tarn::testing::ScopedEnv env{{"PATH", endless.path()}};
    const auto found = grep("value");
    ASSERT_TRUE(found.success) << found.output;
    const auto lines = testing::split_lines(found.output);
    ASSERT_EQ(lines.size(), 500u);
    // The walk would find this line once, next to the one in main.rs. Five hundred copies can come
    // only from the script, so stopping rg at the limit does not count as a failure of rg.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "notes.md:1:value in notes"), 500);
    // The script opens itself as descriptor 9 and locks it, and its child processes inherit that
    // descriptor. The kernel drops the lock when the last of them has closed it, so a free lock
    // means that nothing of the script still runs.
    EXPECT_TRUE(
        tarn::testing::eventually([&] { return !tarn::testing::locked_elsewhere(endless.rg()); }));
}

TEST(RgHelpers, SplitsAndFormats) {
    // The split is made at the first two colons, so later ones stay in the text.
    const auto split = split_rg_match_line("a/b.rs:12:text: with colons");
    ASSERT_TRUE(split.has_value());
    EXPECT_EQ(split->file, "a/b.rs");
    EXPECT_EQ(split->line_number, "12");
    EXPECT_EQ(split->text, "text: with colons");
    EXPECT_FALSE(split_rg_match_line("only:one").has_value());

    platform::process::ProgramExit signalled;
    signalled.signal = 9;
    // Blank standard error adds nothing after the status. With words there, the message goes on
    // with a colon, as in "with status 2: bad glob".
    signalled.standard_error = " \n";
    EXPECT_EQ(format_rg_failure("glob", "/w", signalled),
              "rg glob failed in /w with status terminated by signal");
}

} // namespace
} // namespace tarn::workspace::files
