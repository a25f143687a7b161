#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <thread>

#include "context_saver/fixture.hpp"
#include "context_saver/shell_connection.hpp"
#include "context_saver/shell_hook.hpp"
#include "context_saver/storage.hpp"
#include "platform/process/run_program.hpp"
#include "platform/sandbox/confined_launch.hpp"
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
        // The environment carries RTK_DB_PATH, which tells the program where to record the run;
        // without it the finish would find no growth.
        run.environment = prepared.env;
        auto exit = platform::process::run_program(run);
        EXPECT_TRUE(exit && exit->success());
        return exit ? exit->standard_output : "";
    }

    std::vector<std::string> program_calls() const { return read_lines(scratch_ / "calls"); }

    // Rewrites, runs and finishes `command` as a shell of `session` does.
    void run_through(const std::string& command, const std::string& session) {
        auto prepared = context_saver::rewrite_shell_command(manager_, command, session);
        ASSERT_TRUE(prepared) << command;
        run_in_shell(*prepared);
        manager_.finish_bash_command(*prepared);
    }

    // The four counters of `totals`, and the savings percentage they give.
    static void
    expect_totals(const std::optional<context_saver::ContextSaverAggregateStats>& totals,
                  const std::array<std::uint64_t, 4>& counters) {
        ASSERT_TRUE(totals);
        EXPECT_EQ(
            (std::array<std::uint64_t, 4>{totals->total_commands, totals->total_input_tokens,
                                          totals->total_output_tokens, totals->total_saved_tokens}),
            counters);
        // The percentage follows from the expected counters, 7 saved of 12 giving 58.33. The input
        // counter must not be zero: 0 / 0 is NaN, which equals nothing and would fail the check.
        EXPECT_DOUBLE_EQ(totals->avg_savings_pct, 100.0 * static_cast<double>(counters[3]) /
                                                      static_cast<double>(counters[1]));
    }

    static std::vector<std::string> entries_of(const std::filesystem::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        // A directory iterator gives entries in no set order, so they are sorted to compare with a
        // fixed list.
        std::sort(names.begin(), names.end());
        return names;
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

    // The full output is first, a newline and second, 5 + 1 + 6 = 12 characters once the shell
    // drops the last newline. The program prints 5 of them, so 7 are saved, and 7 / 12 gives 58.33
    // percent.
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
    // The second snapshot already holds the first run. Finishing must add the growth alone: 7 + 7
    // = 14, where adding the whole history again would give 7 + 14 = 21.
    EXPECT_EQ(second->gain_before.total_commands, 1u);
    run_in_shell(*second);
    manager_.finish_bash_command(*second);
    EXPECT_EQ(context_saver::storage::read_context_saver_totals_file(dir())->total_saved_tokens,
              14u);
}

TEST_F(ContextSaverRewriteRunTest, TheShellToolHookRewritesThroughTheProgramAndMeasuresTheRun) {
    shell_sessions::ShellCommandRewriter rewriter;
    context_saver::connect_shell_tool(rewriter,
                                      std::make_shared<context_saver::ContextSaverManager>(
                                          context_saver::ContextSaverSettings{dir()}));
    const std::string command = "echo first && echo second";

    auto prepared = rewriter.prepare(command, "chat-1");

    // Two layers: the outer value is missing on an error, the inner one when there is no rewrite.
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

TEST_F(ContextSaverRewriteRunTest, TheTotalsHoldEveryCounterOfEveryCommand) {
    // Sizes (input, output) the program records: 12 and 5, 8 and 1, 5 and 5.
    run_through("echo first && echo second", "chat-a");
    run_through("echo a && echo bb && echo ccc", "chat-a");
    run_through("echo hello", "chat-b");

    // Input is 12 + 8 + 5 = 25, output 5 + 1 + 5 = 11 and saved 7 + 7 + 0 = 14, across both
    // sessions.
    expect_totals(manager_.get_status(false).stats, {3, 25, 11, 14});

    std::filesystem::remove(dir() / "totals.json");
    std::filesystem::remove(dir() / "totals-counted.json");
    context_saver::ContextSaverManager restarted(context_saver::ContextSaverSettings{dir()});
    expect_totals(restarted.get_status(false).stats, {3, 25, 11, 14});
}

// The history database is replaced during the run by one whose input and saved counters are
// lower and whose output counter is higher: only the output grew.
TEST_F(ContextSaverRewriteRunTest, CountersThatShrinkDuringARunGrowByNothing) {
    run_through("echo first && echo second", "chat-a");
    auto prepared = context_saver::rewrite_shell_command(manager_, "echo x", "chat-a");
    ASSERT_TRUE(prepared);
    // The snapshot is 1 command, 12 input, 5 output and 7 saved; the new database reads as 1, 10,
    // 8 and 2. Plain differences would be -2 for input and -5 for saved, and each such drop counts
    // as 0.
    ASSERT_EQ(prepared->gain_before.total_input, 12u);
    write_file(prepared->stats_db_path, "10 8\n");

    const auto stats = manager_.finish_bash_command(*prepared);

    EXPECT_EQ(json::write(stats).dump(),
              R"({"optimized":true,"optimized_commands":0,"estimated_input_tokens":0,)"
              R"("estimated_output_tokens":3,"estimated_saved_tokens":0,"avg_savings_pct":0.0})");
    // The totals follow the replaced history and do not add the growth to the earlier numbers.
    expect_totals(manager_.get_status(false).stats, {1, 10, 8, 2});

    std::filesystem::remove(prepared->stats_db_path);
    const auto emptied = manager_.finish_bash_command(*prepared);
    EXPECT_EQ(json::write(emptied).dump(),
              R"({"optimized":false,"optimized_commands":0,"estimated_input_tokens":0,)"
              R"("estimated_output_tokens":0,"estimated_saved_tokens":0,"avg_savings_pct":0.0})");
}

// Two shells of one chat share its history: each run is counted once, whichever order their
// starts and ends come in.
TEST_F(ContextSaverRewriteRunTest, RunsOfShellsSharingAHistoryAreCountedOnceEach) {
    // Both snapshots are taken before either run, so both are zero. At the first finish the
    // history already holds both runs, and the second finish sees the same growth of 2; summing
    // the growths would count 4 commands and 22 input instead of 2 and 11.
    auto first = context_saver::rewrite_shell_command(manager_, "echo first", "chat-a");
    auto second = context_saver::rewrite_shell_command(manager_, "echo second", "chat-a");
    ASSERT_TRUE(first && second);
    run_in_shell(*first);
    run_in_shell(*second);

    manager_.finish_bash_command(*first);
    manager_.finish_bash_command(*second);

    expect_totals(manager_.get_status(false).stats, {2, 11, 11, 0});
}

TEST_F(ContextSaverRewriteRunTest, ShellsOfSeveralSessionsAtOnceCountEveryRunOnce) {
    constexpr int kRuns = 10;
    const std::vector<std::string> sessions{"chat-a", "chat-a", "chat-b", "chat-b"};
    std::vector<std::thread> shells;
    for (const auto& session : sessions) {
        // Two threads share each history, so runs overlap within a session as well as between
        // sessions.
        shells.emplace_back([this, session] {
            for (int run = 0; run < kRuns; ++run) {
                run_through("echo one && echo two", session);
            }
        });
    }
    for (auto& shell : shells) {
        shell.join();
    }

    // 4 shells of 10 runs make 40. One run prints one, a newline and two, 7 characters, of which 3
    // are shown and 4 saved, so the totals are 280, 120 and 160.
    const std::uint64_t runs = sessions.size() * kRuns;
    expect_totals(manager_.get_status(false).stats, {runs, runs * 7, runs * 3, runs * 4});
}

// The process ended after the program recorded a run and before the run's end was seen: the
// next start counts it, as it counts histories that a totals file of an older layout missed.
TEST_F(ContextSaverRewriteRunTest, ATotalsFileBehindTheHistoriesIsRebuilt) {
    run_through("echo first && echo second", "chat-a");
    auto cut = context_saver::rewrite_shell_command(manager_, "echo again", "chat-a");
    ASSERT_TRUE(cut);
    // Run but not finished: the history gains 5 and 5 while the totals file still stands at one
    // command.
    run_in_shell(*cut);

    context_saver::ContextSaverManager restarted(context_saver::ContextSaverSettings{dir()});
    EXPECT_EQ(restarted.get_status(false).stats->total_commands, 2u);

    write_file(dir() / "totals.json",
               R"({"total_commands":99,"total_input_tokens":1,"total_output_tokens":1,)"
               R"("total_saved_tokens":0,"avg_savings_pct":0})");
    // A totals file without its companion is not taken at its word: the 99 gives way to the
    // histories' 2 commands, with 12 + 5 = 17 input, 5 + 5 = 10 output and 7 saved.
    std::filesystem::remove(dir() / "totals-counted.json");
    context_saver::ContextSaverManager upgraded(context_saver::ContextSaverSettings{dir()});
    expect_totals(upgraded.get_status(false).stats, {2, 17, 10, 7});
    EXPECT_EQ(context_saver::storage::read_context_saver_totals_file(dir())->total_commands, 2u);
}

TEST_F(ContextSaverRewriteRunTest, AStartClearsWhatKilledWritesAndInstallsLeft) {
    run_through("echo first && echo second", "chat-a");
    const std::string uuid = "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9";
    const std::vector<std::string> leftovers{
        ".totals.json." + uuid + ".tmp",           ".totals-counted.json." + uuid + ".tmp",
        ".metadata.json." + uuid + ".tmp",         ".rtk." + uuid + ".tmp",
        "download-" + std::string(kPlatformAsset), "extract"};
    for (const auto& name : leftovers) {
        write_file(name == "extract" ? dir() / name / "rtk-2.0.0" / "rtk" : dir() / name, "cut");
    }
    // Listed before the restart, as building the manager does the clearing. The 11 names are 5
    // that belong there and 6 leftovers, which proves that the leftovers were present.
    const auto names_before = entries_of(dir());

    context_saver::ContextSaverManager restarted(context_saver::ContextSaverSettings{dir()});

    EXPECT_EQ(entries_of(dir()), (std::vector<std::string>{"histories", "metadata.json", "rtk",
                                                           "totals-counted.json", "totals.json"}));
    EXPECT_EQ(names_before.size(), 11u);
    EXPECT_EQ(restarted.get_status(false).stats->total_commands, 1u);
}

TEST_F(ContextSaverRewriteRunTest, ARunThatSavesNothingLeavesTheTotalsAlone) {
    auto prepared = context_saver::rewrite_shell_command(manager_, "echo one", std::nullopt);
    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->stats_db_path, dir() / "histories" / "adhoc.db");

    // The prepared command is not run, so the history does not grow, and finishing must not even
    // create a totals file.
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
        // Here the error is dropped: each case gives no value, so a caller falls back to the
        // command as typed.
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
    EXPECT_NE(run_in_shell(*prepared).find("listed.txt"), std::string::npos);

    // From here on a probe finds that the bare ls lists everything, and gives no override.
    const ScopedEnv fixed{{"STAND_IN_LS_LISTS_ALL", "1"}};
    // The same command apart from its outer spaces must use the earlier finding: a fresh probe
    // would now see no fault and the result would be empty.
    auto cached = context_saver::rewrite_shell_command(manager_, "  ls -a ", std::nullopt);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->command, prepared->command);

    // A new version makes the old finding void. The new probe gives no override, so the command
    // goes to the program's own rewrite, the last call in the log, which has none for ls.
    install_by_hand("1.1.0");
    EXPECT_EQ(context_saver::rewrite_shell_command(manager_, "ls -a", std::nullopt), std::nullopt);
    EXPECT_EQ(program_calls().back(), "rewrite ls -a");

    auto piped = context_saver::rewrite_shell_command(manager_, "ls -a | head", std::nullopt);
    EXPECT_EQ(piped, std::nullopt);
    EXPECT_EQ(program_calls().back(), "rewrite ls -a | head");
}

// The probe lists what an agent's words name: it reaches its own folder and nothing else.
TEST_F(ContextSaverRewriteRunTest, TheLsProbeRunsConfinedToItsFolder) {
    if (!platform::sandbox::confinement_layers().landlock) {
        GTEST_SKIP() << "this kernel has no Landlock";
    }
    const std::string ls = context_saver::rewrite::resolve_context_saver_ls_binary_path()->string();
    // A folder outside every grant holding a file of the probe file's name, which an unconfined
    // probe would list with the system ls and not with the bare one, and so find a fault.
    const auto outside = scratch_ / "outside";
    write_file(outside / std::string(context_saver::rewrite::kProbeEntryName), "x");

    // The confined probe cannot read that folder, so it finds no difference between the two
    // listings and gives no override.
    EXPECT_EQ(
        context_saver::rewrite_shell_command(manager_, "ls -a " + outside.string(), std::nullopt),
        std::nullopt);

    // Both runs of a probe in its own folder ran, and neither could add its words to the log
    // beside that outside folder.
    auto prepared = context_saver::rewrite_shell_command(manager_, "ls -a", std::nullopt);
    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->command, quoted_binary() + " " + ls + " -a");
    // One line in all: the first command fell through to the rewrite, the second got its override
    // and did not need one, and the probes could not write to the log.
    EXPECT_EQ(program_calls(), (std::vector<std::string>{"rewrite ls -a " + outside.string()}));
}

} // namespace
} // namespace tarn::testing
