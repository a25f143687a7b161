/*
 * Checks the book-keeping of background shell jobs: status and time texts, the limit per owner,
 * how long a finished job stays readable, and the clean-up after a kill. Most cases register jobs
 * directly and end them through `finish`, which gives exact control over their state; the last one
 * starts a real shell. Time-dependent checks use a hand-moved clock instead of waiting.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>

#include "../session_fixture.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/text/ascii.hpp"
#include "shell_sessions/jobs/job_tools.hpp"
#include "shell_sessions/jobs/manager.hpp"
#include "support/manual_clock.hpp"
#include "support/temp_dir.hpp"

namespace tarn::shell_sessions::jobs {
namespace {

using namespace std::chrono_literals;

TEST(ShellJobs, DescribeStatusesAndElapsedTimes) {
    EXPECT_EQ(describe(Running{}), "running");
    // A non-zero exit still counts as completed; failed is kept for jobs that carry an error text.
    EXPECT_EQ(describe(Completed{true}), "completed");
    EXPECT_EQ(describe(Completed{false}), "completed (non-zero exit)");
    EXPECT_EQ(describe(Failed{"boom"}), "failed: boom");
    EXPECT_EQ(describe(Killed{}), "killed");
    EXPECT_EQ(elapsed_text(59s), "59s");
    EXPECT_EQ(elapsed_text(60s), "1m 0s");
    // Minutes are the largest unit: 2 h 5 s is 7205 seconds, which gives 120 minutes and 5
    // seconds.
    EXPECT_EQ(elapsed_text(2h + 5s), "120m 5s");
}

// Five running jobs fill the limit for owner "s1", while "s2" can still register. Finishing one of
// the five brings the count down to four, so the next registration for "s1" succeeds.
TEST(ShellJobs, LimitCountsRunningJobsOfOneOwner) {
    platform::runtime::Runtime runtime(1, 1);
    ShellJobManager jobs(runtime.executor());
    std::vector<RegisteredJob> registered;
    for (int i = 0; i < 5; ++i) {
        auto job = jobs.register_job("sleep 1", "s1", HostTarget{"x"});
        ASSERT_TRUE(job);
        // Ids are 12 lowercase hexadecimal digits.
        EXPECT_TRUE(std::regex_match(job->id, std::regex("[0-9a-f]{12}")));
        registered.push_back(*job);
    }
    auto sixth = jobs.register_job("sleep 1", "s1", HostTarget{"x"});
    ASSERT_FALSE(sixth);
    EXPECT_EQ(sixth.error(), "Too many background jobs are already running (5). Wait for one to "
                             "finish or stop one with shell_job_kill.");
    EXPECT_TRUE(jobs.register_job("sleep 1", "s2", HostTarget{"x"}));
    registered.front().job->finish(Completed{true});
    EXPECT_TRUE(jobs.register_job("sleep 1", "s1", HostTarget{"x"}));
    // An id is matched exactly; one of digits alone (1 in 280) reads the same in capitals.
    const auto lettered = std::ranges::find_if(
        registered.begin() + 1, registered.end(), [](const RegisteredJob& job) {
            return job.id.find_first_of("abcdef") != std::string::npos;
        });
    // The search covers the four later jobs, so a run in which no id holds a letter is very
    // unlikely.
    ASSERT_NE(lettered, registered.end());
    EXPECT_FALSE(jobs.job_snapshot(platform::text::ascii_upper(lettered->id)));
    runtime.shutdown();
}

TEST(ShellJobs, FinishedJobsStayReadableForTheRetentionTime) {
    platform::runtime::Runtime runtime(1, 1);
    tarn::testing::ManualClock clock;
    // Retention is 1 second on the manual clock, which is declared before the manager so that it
    // outlives it.
    ShellJobManager jobs(runtime.executor(), 1s, clock.reader());
    auto job = jobs.register_job("echo", "s", HostTarget{"x"});
    ASSERT_TRUE(job);
    (*job->output_sink)("partial");
    EXPECT_EQ(jobs.job_snapshot(job->id)->output, "partial");
    // Five times the retention passes while the job runs, which shows that the retention time
    // counts from the finish and not from the registration.
    clock.advance(5s);
    const auto unfinished = jobs.job_snapshot(job->id);
    ASSERT_TRUE(unfinished) << "running jobs are never pruned";
    EXPECT_EQ(unfinished->elapsed, 5s);
    job->job->finish(Failed{"x"});
    clock.advance(999ms);
    const auto kept = jobs.job_snapshot(job->id);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->elapsed, 5s) << "a finished job's time stops at its end";
    // 999 ms plus 1 ms reaches the retention exactly, and the job is already gone at that point,
    // not just after it.
    clock.advance(1ms);
    EXPECT_FALSE(jobs.job_snapshot(job->id));
    runtime.shutdown();
}

// Killing has to reach processes that detached themselves from the job's shell, not just the shell
// and its foreground command.
TEST(ShellJobs, KillingAJobEndsWhatItLeftRunningOnItsOwn) {
    tarn::testing::TempDir dir;
    platform::runtime::Runtime runtime(2, 2);
    auto sessions = std::make_shared<ShellSessionManager>(runtime.executor());
    ShellJobManager jobs(runtime.executor());
    // The trailing `sleep 1000` keeps the job running until the kill, so its children are not
    // cleaned up by a normal end.
    auto id = jobs.start_host_job(std::string(shell_sessions::testing::kDetachedChildren) +
                                      "; sleep 1000",
                                  dir.path().string(), {}, "s", sessions);
    ASSERT_TRUE(id) << id.error();
    const auto detached = shell_sessions::testing::detached_children_in(dir.path());
    // Without this check an empty list would let the loop below pass with nothing tested.
    ASSERT_EQ(detached.size(), 3u);
    auto killed = runtime.block_on(jobs.kill_job(*id, *sessions));
    ASSERT_NE(killed, nullptr);
    for (const pid_t pid : detached) {
        EXPECT_TRUE(shell_sessions::testing::process_gone(pid)) << pid;
    }
    runtime.shutdown();
}

} // namespace
} // namespace tarn::shell_sessions::jobs
