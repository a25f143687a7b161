/*
 * Runs claim_due_dispatches on a real database file with a frozen clock and checks the ids it
 * returns, the wait it asks for and the rows it stores. A pass turns each enabled job whose next
 * run has come into one pending dispatch row, and a slot that already has a row is not queued
 * again. Since that memory lies in the database, later passes, racing passes and a pass after a
 * restart all respect it. A pass commits all of its rows or none.
 */
#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <set>

#include "jobs/instant.hpp"
#include "jobs/jobs_db.hpp"
#include "jobs/scheduler/claim.hpp"

namespace tarn::jobs::scheduler {
namespace {

using namespace std::chrono_literals;
using testing::JobsDb;

std::chrono::system_clock::time_point at(const char* text) {
    return testing::instant(text);
}

// Parses the text once and returns the same instant on every call, which lets the tests compare
// waits and stored times exactly.
Clock fixed(const char* text) {
    const auto instant = at(text);
    return [instant] { return instant; };
}

class ClaimDueDispatches : public ::testing::Test {
protected:
    // Runs one pass at noon unless told otherwise. Due times in the tests are chosen around that
    // moment.
    Result<ClaimDueDispatchesResult> pass(const char* now = "2026-03-01T12:00:00.000Z") {
        return claim_due_dispatches(db.file(), fixed(now));
    }

    JobsDb db;
};

TEST_F(ClaimDueDispatches, NothingDueWaitsThirtySeconds) {
    // Without a next run the job is never due and offers no time to wait for, so the pass falls
    // back to its thirty seconds.
    db.add_timed_job("never", std::nullopt);
    auto result = pass();
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(result->dispatch_ids.empty());
    EXPECT_EQ(result->wait, 30s);
    EXPECT_EQ(db.dispatch_count(), 0);
}

TEST_F(ClaimDueDispatches, DueJobsBecomeOneRowEachInDueOrder) {
    // `b` is inserted before `a` with the same due time but a later creation time, and `early`
    // comes after both. The expected order early, a, b thus differs from the insertion order.
    // `later` lies five seconds ahead and is left alone.
    db.add_timed_job("b", "2026-03-01T11:00:00.000Z", true, "2026-01-02T00:00:00.000Z");
    db.add_timed_job("a", "2026-03-01T11:00:00.000Z", true, "2026-01-01T00:00:00.000Z");
    db.add_timed_job("early", "2026-03-01T10:00:00.000Z");
    db.add_timed_job("later", "2026-03-01T12:00:05.000Z");
    auto result = pass();
    ASSERT_TRUE(result) << result.error();
    ASSERT_EQ(result->dispatch_ids.size(), 3U);
    // A pass that queued something asks for no pause, so the next pass can follow at once.
    EXPECT_EQ(result->wait, 0s);
    const std::regex id_form("scheduled-dispatch-[0-9a-f]{32}");
    for (const auto& id : result->dispatch_ids) {
        EXPECT_TRUE(std::regex_match(id, id_form)) << id;
    }
    // Sorting by rowid gives the order of insertion, which must match the order of the returned
    // ids.
    const auto rows = db.query("SELECT id, job_id, label, job_kind, resource_kind, resource_id, "
                               "payload_json, origin_kind, trigger_kind, summary, scheduled_for, "
                               "status, attempt_count, trigger_event_json FROM "
                               "scheduled_job_dispatches ORDER BY rowid");
    ASSERT_EQ(rows.size(), 3U);
    const std::vector<std::string> order = {"early", "a", "b"};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& row = rows[i];
        EXPECT_EQ(row["id"], result->dispatch_ids[i]);
        EXPECT_EQ(row["job_id"], order[i]);
        EXPECT_EQ(row["label"], "Job " + order[i]);
        EXPECT_EQ(row["job_kind"], "prompt");
        EXPECT_EQ(row["resource_kind"], "agent");
        EXPECT_TRUE(row["resource_id"].is_null());
        EXPECT_EQ(row["payload_json"], "{\"p\":1}");
        EXPECT_EQ(row["origin_kind"], "scheduled");
        EXPECT_EQ(row["trigger_kind"], "cron");
        EXPECT_EQ(row["summary"], "Scheduled run.");
        EXPECT_EQ(row["status"], "pending");
        EXPECT_EQ(row["attempt_count"], 0);
        const auto event = Json::parse(row["trigger_event_json"].get<std::string>());
        // Compares the event as raw text, so the order of its keys and the absence of spaces are
        // checked too.
        EXPECT_EQ(row["trigger_event_json"].get<std::string>(),
                  "{\"kind\":\"schedule\",\"scheduledFor\":\"" +
                      row["scheduled_for"].get<std::string>() +
                      "\",\"triggeredAt\":\"2026-03-01T12:00:00.000Z\"}");
        EXPECT_EQ(event["scheduledFor"], row["scheduled_for"]);
    }
}

TEST_F(ClaimDueDispatches, AnAlreadyDispatchedSlotIsSkippedAndWaitsForTheNextFutureRun) {
    db.add_timed_job("due", "2026-03-01T11:59:00.000Z");
    db.add_timed_job("future", "2026-03-01T12:01:30.250Z");
    ASSERT_EQ(pass()->dispatch_ids.size(), 1U);
    auto again = pass();
    ASSERT_TRUE(again) << again.error();
    EXPECT_TRUE(again->dispatch_ids.empty());
    // From 12:00:00.000 to 12:01:30.250 is 90.25 seconds, so the thirty seconds of an idle pass
    // are no upper limit. The job already dispatched adds nothing: had the pass moved it on to its
    // next cron minute, 12:01:00, the wait would have been 60 seconds.
    EXPECT_EQ(again->wait, 90250ms);
    EXPECT_EQ(db.dispatch_count(), 1);
}

// A machine that slept for a week finds one due slot per job, not one per missed run.
TEST_F(ClaimDueDispatches, AJobDueLongAgoGetsOneDispatch) {
    // The job runs every minute, so these seven days hold 10080 missed runs, and one row stands
    // for them all.
    db.add_timed_job("weekly", "2026-02-22T12:00:00.000Z");
    EXPECT_EQ(pass()->dispatch_ids.size(), 1U);
    EXPECT_TRUE(pass("2026-03-01T12:00:01.000Z")->dispatch_ids.empty());
    EXPECT_EQ(db.dispatch_count(), 1);
}

TEST_F(ClaimDueDispatches, AMovedButStillPastRunIsDispatchedAgain) {
    db.add_timed_job("job", "2026-03-01T10:00:00.000Z");
    ASSERT_EQ(pass()->dispatch_ids.size(), 1U);
    // The same job with another due time is a new slot. Both times lie before noon, so it is the
    // changed value that makes the job claimable again.
    db.run("UPDATE scheduled_jobs SET next_run_at = '2026-03-01T11:00:00.000Z'");
    ASSERT_EQ(pass()->dispatch_ids.size(), 1U);
    EXPECT_EQ(db.query("SELECT scheduled_for FROM scheduled_job_dispatches ORDER BY rowid"),
              Json::parse(R"([{"scheduled_for":"2026-03-01T10:00:00.000Z"},
                              {"scheduled_for":"2026-03-01T11:00:00.000Z"}])"));
}

TEST_F(ClaimDueDispatches, DisabledJobsNeverDispatchNorShortenTheWait) {
    db.add_timed_job("off-due", "2026-03-01T10:00:00.000Z", false);
    // Counting this disabled job would cut the wait to one second.
    db.add_timed_job("off-soon", "2026-03-01T12:00:01.000Z", false);
    auto result = pass();
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(result->dispatch_ids.empty());
    EXPECT_EQ(result->wait, 30s);
}

TEST_F(ClaimDueDispatches, ANextRunThatIsNotRfc3339IsComparedAsTextAndWaitsThirtySeconds) {
    // Compared as text with `2026-03-01T12:00:00.000Z`, this value is equal up to the eleventh
    // character, where `Z` sorts after `T`, so it counts as future. `2026-02` is smaller at its
    // last digit and counts as due.
    db.add_timed_job("odd-future", "2026-03-01Zlater");
    db.add_timed_job("odd-due", "2026-02");
    auto result = pass();
    ASSERT_TRUE(result) << result.error();
    ASSERT_EQ(result->dispatch_ids.size(), 1U);
    // The first pass took `odd-due`. What remains has a next run that cannot be read as a time, so
    // no wait can be worked out from it.
    auto again = pass();
    EXPECT_EQ(again->wait, 30s);
}

// All of a pass or nothing: the second insert fails, the first is rolled back.
TEST_F(ClaimDueDispatches, APassThatFailsPartWayStoresNothing) {
    db.add_timed_job("first", "2026-03-01T10:00:00.000Z");
    db.add_timed_job("second", "2026-03-01T11:00:00.000Z");
    // RAISE(ABORT) undoes only the failing statement and leaves the transaction open, so the row
    // for `first` disappears only if the pass itself rolls back. Its message ends up at the end of
    // the error checked below.
    db.run("CREATE TRIGGER refuse BEFORE INSERT ON scheduled_job_dispatches "
           "WHEN NEW.job_id = 'second' BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto result = pass();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Failed to queue scheduled job dispatch: refused");
    EXPECT_EQ(db.dispatch_count(), 0);
    db.run("DROP TRIGGER refuse");
    // Both jobs are claimed now, so the failed pass left no trace that would make `first` look
    // dispatched.
    EXPECT_EQ(pass()->dispatch_ids.size(), 2U);
}

TEST_F(ClaimDueDispatches, AnUnreadableDatabaseGivesTheOpenError) {
    // No directory can be created under /proc, not even by root, so opening fails the same way for
    // any user.
    auto result =
        claim_due_dispatches("/proc/no-such-dir/vesk-tarn.db", fixed("2026-03-01T12:00:00Z"));
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("Failed to create sqlite directory")) << result.error();
}

// Two passes racing over the same due jobs: every slot is dispatched exactly once.
TEST_F(ClaimDueDispatches, ConcurrentPassesNeverDoubleASlot) {
    for (int i = 0; i < 50; ++i) {
        db.add_timed_job("job-" + std::to_string(i), "2026-03-01T11:00:00.000Z");
    }
    // Both passes get the path, not a shared connection, so they meet only in the database file.
    auto run = [this] {
        return claim_due_dispatches(db.file(), fixed("2026-03-01T12:00:00.000Z"));
    };
    auto first = std::async(std::launch::async, run);
    auto second = std::async(std::launch::async, run);
    auto a = first.get();
    auto b = second.get();
    ASSERT_TRUE(a) << a.error();
    ASSERT_TRUE(b) << b.error();
    std::set<std::string> ids(a->dispatch_ids.begin(), a->dispatch_ids.end());
    ids.insert(b->dispatch_ids.begin(), b->dispatch_ids.end());
    EXPECT_EQ(ids.size(), 50U);
    // The union above shows that no job was lost, and the sum shows that no id was returned twice.
    // With 30 and 21 ids sharing one, the union would still be 50 but the sum 51.
    EXPECT_EQ(a->dispatch_ids.size() + b->dispatch_ids.size(), 50U);
    EXPECT_EQ(db.dispatch_count(), 50);
}

// The process ends after a pass committed but before its events went out: the rows stay for the
// interface, and the pass after the restart neither doubles them nor announces them again.
TEST_F(ClaimDueDispatches, ARestartBetweenClaimAndEventDoublesNothing) {
    db.add_timed_job("job", "2026-03-01T11:00:00.000Z");
    auto claimed = pass();
    ASSERT_EQ(claimed->dispatch_ids.size(), 1U);
    // A second pass on the same file stands in for the restarted process, as nothing but the
    // database carries over from the first.
    auto after_restart = pass("2026-03-01T12:00:10.000Z");
    ASSERT_TRUE(after_restart) << after_restart.error();
    EXPECT_TRUE(after_restart->dispatch_ids.empty());
    EXPECT_EQ(
        db.query("SELECT id, status FROM scheduled_job_dispatches"),
        Json::parse("[{\"id\":\"" + claimed->dispatch_ids[0] + "\",\"status\":\"pending\"}]"));
}

} // namespace
} // namespace tarn::jobs::scheduler
