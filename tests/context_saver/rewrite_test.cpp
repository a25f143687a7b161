/*
 * Checks the text helpers behind rewriting: strings and optionals go in and come out, with no
 * program run. The ls builder emits a command that starts with the bare word rtk, and the
 * qualifying step turns such words into the quoted path of the installed program.
 */
#include "context_saver/rewrite.hpp"

#include <gtest/gtest.h>

namespace tarn::context_saver::rewrite {
namespace {

using Words = std::vector<std::string>;

TEST(ContextSaverRewriteTest, PlainLsCommandsAreRecognised) {
    struct Case {
        std::string command;
        std::optional<Words> arguments;
    };
    // No value means the command is not a plain ls and must be left alone, which differs from an
    // empty list, an ls without arguments. Shell syntax such as a pipe, a variable, quotes or a
    // newline rules a command out, while a glob stays as typed for the shell to expand.
    const std::vector<Case> cases{
        {"ls -la src", Words{"-la", "src"}},
        {"  command ls  ", Words{}},
        {"ls", Words{}},
        {"ls *.txt", Words{"*.txt"}},
        {"ls\t-l", Words{"-l"}},
        {"ls | head", std::nullopt},
        {"ls $HOME", std::nullopt},
        {"ls > out", std::nullopt},
        {"ls; rm x", std::nullopt},
        {"ls 'a b'", std::nullopt},
        {"ls\n-l", std::nullopt},
        {"LS", std::nullopt},
        {"command", std::nullopt},
        {"lsblk", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(parse_context_saver_ls_args(test.command), test.arguments) << test.command;
    }
}

TEST(ContextSaverRewriteTest, LsExecCommandNamesTheGivenProgram) {
    EXPECT_EQ(build_context_saver_ls_exec_command("command ls -l", std::nullopt), "rtk ls -l");
    EXPECT_EQ(build_context_saver_ls_exec_command("command ls -l", "/bin/ls"), "rtk /bin/ls -l");
    EXPECT_EQ(build_context_saver_ls_exec_command("ls", "/bin/ls"), "rtk /bin/ls");
    EXPECT_EQ(build_context_saver_ls_exec_command("ls | wc", "/bin/ls"), std::nullopt);
}

TEST(ContextSaverRewriteTest, QualifiesOnlyProgramWordsThatStartACommand) {
    const std::string path = "'/home/u/.vesktarn/context-saver/rtk'";
    struct Case {
        std::string rewritten;
        std::string qualified;
    };
    // A word counts at the start or after a separator: in a|rtk b;rtk&rtk all three are replaced.
    // Quoted text, longer words such as rtkx, and words after a newline or an opening parenthesis
    // stay as they are.
    const std::vector<Case> cases{
        {"rtk git status && rtk ls", path + " git status && " + path + " ls"},
        {"  rtk ls", "  " + path + " ls"},
        {"echo 'rtk' ; rtk x", "echo 'rtk' ; " + path + " x"},
        {"rtk", path},
        {"rtkx", "rtkx"},
        {"(rtk ls)", "(rtk ls)"},
        {"rtk-foo", "rtk-foo"},
        {"echo rtk", "echo rtk"},
        {"rtk a\nrtk b", path + " a\nrtk b"},
        {"a|rtk b;rtk&rtk", "a|" + path + " b;" + path + "&" + path},
        {"\"x\" rtk", "\"x\" rtk"},
    };
    for (const auto& test : cases) {
        std::optional<std::string> rewritten = test.rewritten;
        qualify_context_saver_rewrite("/home/u/.vesktarn/context-saver/rtk", rewritten);
        EXPECT_EQ(rewritten, test.qualified) << test.rewritten;
    }
    std::optional<std::string> none;
    qualify_context_saver_rewrite("/x/rtk", none);
    EXPECT_EQ(none, std::nullopt);
}

TEST(ContextSaverRewriteTest, QuotesASingleQuoteInTheProgramPath) {
    std::optional<std::string> rewritten = "rtk ls";
    qualify_context_saver_rewrite("/home/o'neil/rtk", rewritten);
    // A single quote cannot stand inside single quotes, so the text is closed, the quote is added
    // in double quotes, and the text is opened again.
    EXPECT_EQ(rewritten, R"('/home/o'"'"'neil/rtk' ls)");
}

TEST(ContextSaverRewriteTest, HelperEnvironmentKeepsItsOrder) {
    EXPECT_EQ(helper_env_vars("/d/histories/adhoc.db"),
              (EnvVars{{"RTK_DB_PATH", "/d/histories/adhoc.db"},
                       {"RTK_TELEMETRY_DISABLED", "1"},
                       {"RTK_TEE", "0"}}));
}

TEST(ContextSaverRewriteTest, ProbeEntryIsFoundOnAnyLine) {
    // The name may follow other columns of a long listing or be followed by a carriage return.
    EXPECT_TRUE(
        output_contains_probe_entry("a\r\nvesk-context-saver-visible.txt\r\n", kProbeEntryName));
    EXPECT_TRUE(
        output_contains_probe_entry("-rw 5 vesk-context-saver-visible.txt", kProbeEntryName));
    EXPECT_FALSE(output_contains_probe_entry("", kProbeEntryName));
    EXPECT_FALSE(output_contains_probe_entry("a\nb\n", kProbeEntryName));
}

TEST(ContextSaverRewriteTest, GainSummaryNeedsEveryKey) {
    // Extra keys such as more and daily are ignored, but a missing one is an error that names it.
    auto summary = parse_gain_summary_json(
        R"({"summary":{"total_commands":2,"total_input":200,"total_output":150,"total_saved":50,)"
        R"("avg_savings_pct":25.0,"more":1},"daily":[]})");
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_EQ(summary->total_saved, 50u);

    auto missing = parse_gain_summary_json(
        R"({"summary":{"total_commands":2,"total_input":200,"total_output":150,"total_saved":50}})");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(),
              "Failed to parse Context Saver stats: missing field `avg_savings_pct`");
}

} // namespace
} // namespace tarn::context_saver::rewrite
