#include <gtest/gtest.h>

#include <algorithm>

#include "context_saver/fixture.hpp"
#include "context_saver/shell_connection.hpp"
#include "context_saver/shell_hook.hpp"
#include "context_saver/storage.hpp"
#include "platform/process/run_program.hpp"
#include "support/files.hpp"

namespace tarn::testing {
namespace {

using context_saver::PreparedContextSaverCommand;

class ContextSaverRewriteRunTest : public ContextSaverTest {
protected:
    ContextSaverRewriteRunTest() { install_by_hand("1.0.0"); }

    // Runs the prepared command as the shell tool does: in a shell, with its environment.
    std::string run_in_shell(const PreparedContextSaverCommand& prepared) {
        platform::process::HostCommand run{
            "sh", {"-c", prepared.command}, platform::process::Streams::Capture};
        run.working_directory = scratch_.path();
        run.environment = prepared.env;
        auto exit = platform::process::run_program(run);
        EXPECT_TRUE(exit && exit->success());
        return exit ? exit->standard_output : "";
    }

    std::vector<std::string> program_calls() const { return read_lines(scratch_ / "calls"); }
    // Runs of the program's ls handling with the bare ls, which only the probe makes.
    long probes() const {
        const auto calls = program_calls();
        return std::count(calls.begin(), calls.end(), "ls -a");
    }

    ScopedEnv log_{{"STAND_IN_LOG", (scratch_ / "calls").string()}};
    std::string quoted_binary() const { return "'" + binary().string() + "'"; }
};

TEST_F(ContextSaverRewriteRunTest, RewritesRunsAndCountsTheSavingsOfACommand) {
    const std::string command = "echo first && echo second";

    auto prepared = context_saver::rewrite_shell_command(manager_, command, "chat-1");

    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->command, quoted_binary() + " run '" + command + "'");
    const auto database = context_saver::storage::get_context_saver_stats_db_path(dir(), "chat-1");
    EXPECT_EQ(prepared->stats_db_path, database);
    EXPECT_EQ(prepared->env[0],
              (std::pair<std::string, std::string>{"RTK_DB_PATH", database.string()}));
    EXPECT_EQ(prepared->gain_before.total_commands, 0u);
    EXPECT_EQ(run_in_shell(*prepared), "first\n");

    const auto stats = manager_.finish_bash_command(*prepared);

    EXPECT_EQ(json::write(stats).dump(),
              R"({"optimized":true,"optimized_commands":1,"estimated_input_tokens":12,)"
              R"("estimated_output_tokens":5,"estimated_saved_tokens":7,)"
              R"("avg_savings_pct":58.333333333333336})");
    auto totals = context_saver::storage::read_context_saver_totals_file(dir());
    ASSERT_TRUE(totals) << totals.error();
    EXPECT_EQ(totals->total_saved_tokens, 7u);
    EXPECT_EQ(manager_.get_status(false).stats->total_commands, 1u);

    auto second = context_saver::rewrite_shell_command(manager_, command, "chat-1");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->gain_before.total_commands, 1u);
    run_in_shell(*second);
    manager_.finish_bash_command(*second);
    EXPECT_EQ(context_saver::storage::read_context_saver_totals_file(dir())->total_saved_tokens,
              14u);
}

TEST_F(ContextSaverRewriteRunTest, TheShellToolHookRewritesThroughTheProgramAndMeasuresTheRun) {
    shell_sessions::ShellCommandRewriter rewriter;
    context_saver::connect_shell_tool(rewriter, std::make_shared<context_saver::ContextSaverManager>(
                                                    context_saver::ContextSaverSettings{dir()}));
    const std::string command = "echo first && echo second";

    auto prepared = rewriter.prepare(command, "chat-1");

    ASSERT_TRUE(prepared && *prepared);
    EXPECT_EQ((*prepared)->rewritten_command, quoted_binary() + " run '" + command + "'");
    platform::process::HostCommand run{
        "sh", {"-c", (*prepared)->rewritten_command}, platform::process::Streams::Capture};
    run.environment = (*prepared)->environment;
    auto exit = platform::process::run_program(run);
    ASSERT_TRUE(exit && exit->success());
    EXPECT_EQ(exit->standard_output, "first\n");
    const auto stats = rewriter.finish(**prepared);
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->at("optimized"), true);
    EXPECT_EQ(stats->at("estimated_saved_tokens"), 7);

    auto plain = rewriter.prepare("plain words", std::nullopt);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(*plain);
}

TEST_F(ContextSaverRewriteRunTest, ARunThatSavesNothingLeavesTheTotalsAlone) {
    auto prepared = context_saver::rewrite_shell_command(manager_, "echo one", std::nullopt);
    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->stats_db_path, dir() / "histories" / "adhoc.db");

    const auto stats = manager_.finish_bash_command(*prepared);

    EXPECT_FALSE(stats.optimized);
    EXPECT_EQ(stats.optimized_commands, 0u);
    EXPECT_FALSE(std::filesystem::exists(dir() / "totals.json"));
}

TEST_F(ContextSaverRewriteRunTest, FailedOrMissingRewritesRunTheCommandUnchanged) {
    using namespace std::chrono_literals;
    struct Case {
        std::string command;
        std::string error; // empty: no rewrite, no error
    };
    const std::vector<Case> cases{
        {"git status", ""},
        {"fail now", "Context Saver rewrite failed with exit code 2."},
        {"blank", "Context Saver rewrite returned an empty command."},
        {"slow", "Failed to run Context Saver rewrite: timed out after 3000 ms"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.command);
        auto prepared = manager_.prepare_shell_command(test.command, std::nullopt);
        if (test.error.empty()) {
            ASSERT_TRUE(prepared);
            EXPECT_EQ(*prepared, std::nullopt);
        } else {
            ASSERT_FALSE(prepared);
            EXPECT_EQ(prepared.error(), test.error);
        }
        EXPECT_EQ(context_saver::rewrite_shell_command(manager_, test.command, std::nullopt),
                  std::nullopt);
    }
}

TEST_F(ContextSaverRewriteRunTest, WithoutTheProgramNothingIsPreparedOrCreated) {
    std::filesystem::remove_all(dir());

    EXPECT_EQ(context_saver::rewrite_shell_command(manager_, "echo x", "s"), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(dir()));
    EXPECT_FALSE(
        manager_.finish_bash_command({"x", {}, dir() / "histories" / "adhoc.db", {}}).optimized);
}

TEST_F(ContextSaverRewriteRunTest, PlainLsIsProbedOncePerVersionAndGetsTheSystemLs) {
    ASSERT_TRUE(context_saver::rewrite::resolve_context_saver_ls_binary_path());
    const std::string ls = context_saver::rewrite::resolve_context_saver_ls_binary_path()->string();
    write_file(scratch_ / "listed.txt", "x");

    auto prepared = context_saver::rewrite_shell_command(manager_, "ls -a", std::nullopt);

    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->command, quoted_binary() + " " + ls + " -a");
    EXPECT_EQ(program_calls(), (std::vector<std::string>{"ls -a", ls + " -a"}));
    EXPECT_NE(run_in_shell(*prepared).find("listed.txt"), std::string::npos);

    auto cached = context_saver::rewrite_shell_command(manager_, "  ls -a ", std::nullopt);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->command, prepared->command);
    EXPECT_EQ(probes(), 1);

    install_by_hand("1.1.0");
    ASSERT_TRUE(context_saver::rewrite_shell_command(manager_, "ls -a", std::nullopt));
    EXPECT_EQ(probes(), 2);

    auto piped = context_saver::rewrite_shell_command(manager_, "ls -a | head", std::nullopt);
    EXPECT_EQ(piped, std::nullopt);
    EXPECT_EQ(program_calls().back(), "rewrite ls -a | head");
}

} // namespace
} // namespace tarn::testing
