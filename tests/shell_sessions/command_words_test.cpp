/*
 * Tests the helpers that read a command line the way a shell would, and the path finder beside
 * them. The small tests take one helper each: splitting and trimming words, expanding variables,
 * reading assignments, and spotting heredocs and redirections. The last test gives whole commands
 * to the path finder and compares the full list it returns, in order and with repeats, so both a
 * lost path and an extra one show up.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "shell_sessions/command_words.hpp"
#include "shell_sessions/path_candidates.hpp"
#include "support/scoped_env.hpp"
#include "support/shell_word_cases.hpp"
#include "support/temp_dir.hpp"

namespace tarn::shell_sessions {
namespace {

using Words = std::vector<std::string>;

TEST(SplitShellWords, SplitsTheSharedTrickyWordsAsTheShellDoes) {
    for (const auto& c : tarn::testing::shell_word_cases()) {
        EXPECT_EQ(split_shell_words(c.command), c.words) << c.command;
    }
}

// Only quotes, brackets and the like are cut, and only at the two ends; blanks stay.
TEST(TrimShellWord, DropsPunctuationAtTheEnds) {
    EXPECT_EQ(trim_shell_word("(\"x\");"), "x");
    EXPECT_EQ(trim_shell_word("`[]{}"), "");
    EXPECT_EQ(trim_shell_word(" a "), " a ");
}

// Expansion makes a single pass. `B` holds the text `$A`, and that text is left as it is after
// `$B` is replaced. Unknown names, `$1`, a lone `$` and an unclosed `${A` are also kept as
// written.
TEST(ExpandSimpleShellVariables, ReplacesKnownNamesOnly) {
    const ShellVariables variables{{"A", "/tmp"}, {"B", "$A"}};
    EXPECT_EQ(expand_simple_shell_variables("${A}x", variables), "/tmpx");
    EXPECT_EQ(expand_simple_shell_variables("$A/$B/$C/${C}", variables), "/tmp/$A/$C/${C}");
    EXPECT_EQ(expand_simple_shell_variables("$1 $ ${A", variables), "$1 $ ${A");
}

// The split is at the first equals sign, so `_x1=/a=b;` gives the value `/a=b`, with the trailing
// semicolon trimmed off.
TEST(SplitSimpleShellAssignment, AcceptsIdentifiersOnly) {
    EXPECT_EQ(split_simple_shell_assignment("A="), (std::pair<std::string, std::string>{"A", ""}));
    EXPECT_EQ(split_simple_shell_assignment("_x1=/a=b;"),
              (std::pair<std::string, std::string>{"_x1", "/a=b"}));
    EXPECT_FALSE(split_simple_shell_assignment("=x"));
    EXPECT_FALSE(split_simple_shell_assignment("1A=x"));
    EXPECT_FALSE(split_simple_shell_assignment("a-b=x"));
    EXPECT_FALSE(split_simple_shell_assignment("a/b=x"));
}

// The answer has three states: true when the delimiter is the next word, false when it is glued
// on, and none when the word starts no heredoc, as with the here-string `<<<`.
TEST(ShellWordHeredoc, TellsOperatorsApart) {
    EXPECT_EQ(shell_word_heredoc_consumes_next("<<"), true);
    EXPECT_EQ(shell_word_heredoc_consumes_next("2<<-"), true);
    EXPECT_EQ(shell_word_heredoc_consumes_next("<<EOF"), false);
    EXPECT_EQ(shell_word_heredoc_consumes_next("<<'EOF'"), false);
    EXPECT_EQ(shell_word_heredoc_consumes_next("<<<"), std::nullopt);
    EXPECT_EQ(shell_word_heredoc_consumes_next("<"), std::nullopt);
}

TEST(EmbeddedShellRedirectionTargets, FindsGluedTargets) {
    EXPECT_EQ(embedded_shell_redirection_targets("x>out.txt"), Words{"out.txt"});
    // This copies a file descriptor, so there is no file to report.
    EXPECT_EQ(embedded_shell_redirection_targets("2>&1"), Words{});
    EXPECT_EQ(embedded_shell_redirection_targets("a<in>out"), (Words{"in", "out"}));
    EXPECT_EQ(embedded_shell_redirection_targets("a>>log"), Words{"log"});
}

TEST(ShellCommandWithoutHeredocBodies, RemovesBodies) {
    EXPECT_EQ(shell_command_without_heredoc_bodies("cat <<EOF\n/etc/shadow\nEOF\nls"),
              "cat <<EOF\nls");
    // With `<<-` the closing word may be indented by tabs. In the plain form below, the tabbed `E`
    // still belongs to the body and only the bare one ends it.
    EXPECT_EQ(shell_command_without_heredoc_bodies("cat <<-'E'\nbody\n\t\tE\nnext"),
              "cat <<-'E'\nnext");
    EXPECT_EQ(shell_command_without_heredoc_bodies("cat <<E\nbody\n\tE\nE\nnext"), "cat <<E\nnext");
    EXPECT_EQ(shell_command_without_heredoc_bodies("echo '<<X'\nline"), "echo '<<X'\nline");
    EXPECT_EQ(shell_command_without_heredoc_bodies("echo \\<<X\nline"), "echo \\<<X\nline");
    // Bodies follow in the order of their operators: `1` runs up to `A`, then `2` up to `B`.
    EXPECT_EQ(shell_command_without_heredoc_bodies("a <<A <<B\n1\nA\n2\nB\nc"), "a <<A <<B\nc");
    // A body without a closing word runs to the end of the command and is dropped whole.
    EXPECT_EQ(shell_command_without_heredoc_bodies("cat <<EOF\nnever ends"), "cat <<EOF\n");
}

class PathCandidatesTest : public ::testing::Test {
protected:
    tarn::testing::TempDir dir_;
    // A fixed HOME makes the expansion of `~` predictable; the folder need not exist.
    tarn::testing::ScopedEnv env_{{"HOME", "/home/u"}};

    std::vector<std::string> candidates(const std::string& command) {
        std::vector<std::string> texts;
        for (const auto& path : obvious_shell_path_candidates(command, dir_.path())) {
            texts.push_back(path.string());
        }
        return texts;
    }
    // Joining does not normalise, so `./out.txt` keeps its dot in the expected path, as the path
    // finder's result does.
    std::string in_dir(const std::string& name) { return (dir_.path() / name).string(); }
};

TEST_F(PathCandidatesTest, FindsTheObviousPaths) {
    { std::ofstream(dir_.path() / "README.md") << "x"; }
    EXPECT_EQ(candidates("env SECRET=/etc/shadow"), Words{});
    // The assignment is remembered, so `$D/passwd` becomes `/etc/passwd`.
    EXPECT_EQ(candidates("D=/etc; cat $D/passwd"), Words{"/etc/passwd"});
    EXPECT_EQ(candidates("cmd key=/x"), Words{});
    // A path given as an option's value can be listed twice. Without the `./`, a file that does
    // not exist is not seen as a path at all.
    EXPECT_EQ(candidates("curl -o ./out.txt"), (Words{in_dir("./out.txt"), in_dir("./out.txt")}));
    EXPECT_EQ(candidates("curl -o out.txt"), Words{});
    EXPECT_EQ(candidates("curl --output=./o"), Words{in_dir("./o")});
    // For docker, `-v` takes a mount, so its host side `/data` is listed besides the whole word.
    // For rsync the same letter is a plain flag.
    EXPECT_EQ(candidates("docker run -v /data:/x"), (Words{"/data", "/data:/x"}));
    EXPECT_EQ(candidates("rsync -v /data:/x"), Words{"/data:/x"});
    EXPECT_EQ(candidates("ssh -o IdentityFile=~/.ssh/id_ed25519"),
              Words{"/home/u/.ssh/id_ed25519"});
    EXPECT_EQ(candidates("curl -F 'f=@/tmp/a.txt;type=text/plain'"), Words{"/tmp/a.txt"});
    EXPECT_EQ(candidates("cat <<EOF\n/etc/shadow\nEOF"), Words{});
    EXPECT_EQ(candidates("echo x>/tmp/o"), (Words{"/tmp/o"}));
    EXPECT_EQ(candidates("cat README.md /nonexistent"),
              (Words{in_dir("README.md"), "/nonexistent"}));
    EXPECT_EQ(candidates("curl https://x/etc file://localhost/etc/hosts user@h:/etc/p"),
              Words{"/etc/hosts"});
    // Only the source is a path on the host; the destination lies inside the container.
    EXPECT_EQ(candidates("docker run --mount type=bind,src=/a,dst=/b img"), Words{"/a"});
    EXPECT_EQ(candidates("kubectl --kubeconfig /k/c"), (Words{"/k/c", "/k/c"}));
}

} // namespace
} // namespace tarn::shell_sessions
