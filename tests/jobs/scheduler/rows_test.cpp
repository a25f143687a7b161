#include <gtest/gtest.h>

#include "jobs/jobs_db.hpp"
#include "jobs/scheduler/due_job.hpp"
#include "jobs/scheduler/wait_duration.hpp"
#include "platform/time/bounded_wait.hpp"

namespace tarn::jobs::scheduler {
namespace {

using namespace std::chrono_literals;

// Decodes the first row of `sql` with `decode`.
template <class Decode> auto decode_first(const std::string& sql, Decode decode) {
    testing::JobsDb db;
    auto connection = db.connect();
    auto statement = connection.prepare(sql);
    EXPECT_TRUE(statement) << statement.error();
    EXPECT_TRUE(*statement->step());
    return decode(*statement);
}

const char* kFull = "SELECT 'j' AS id, 'Label' AS label, 'prompt' AS job_kind, NULL AS "
                    "resource_kind, NULL AS resource_id, 'cron' AS trigger_kind, 'not json' AS "
                    "payload_json, '2026-01-01T00:00:00.000Z' AS next_run_at";

TEST(DueJobDecoding, CopiesTheColumnsAndLeavesNullResourcesAbsent) {
    auto job = decode_first(kFull, decode_due_job);
    ASSERT_TRUE(job) << job.error();
    EXPECT_EQ(job->id, "j");
    EXPECT_EQ(job->label, "Label");
    EXPECT_EQ(job->job_kind, "prompt");
    EXPECT_FALSE(job->resource_kind);
    EXPECT_FALSE(job->resource_id);
    EXPECT_EQ(job->trigger_kind, "cron");
    EXPECT_EQ(job->payload_json, "not json");
    EXPECT_EQ(job->next_run_at, "2026-01-01T00:00:00.000Z");
}

struct BadRow {
    const char* sql;
    const char* due_error;
    const char* manual_error; // null: the manual form decodes
};

class DueJobDecodingFails : public ::testing::TestWithParam<BadRow> {};

TEST_P(DueJobDecodingFails, WithTheFirstMissingColumn) {
    const auto& bad = GetParam();
    auto due = decode_first(bad.sql, decode_due_job);
    ASSERT_FALSE(due);
    EXPECT_EQ(due.error(), bad.due_error);
    auto manual = decode_first(bad.sql, decode_manual_dispatch_job);
    if (bad.manual_error == nullptr) {
        EXPECT_TRUE(manual) << manual.error();
    } else {
        ASSERT_FALSE(manual);
        EXPECT_EQ(manual.error(), bad.manual_error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DueJobDecodingFails,
    ::testing::Values(
        BadRow{"SELECT 'j' AS id, NULL AS label, 'prompt' AS job_kind, 'x' AS payload_json",
               "Missing job label: column `label` is NULL where text is required",
               "Missing job label: column `label` is NULL where text is required"},
        BadRow{"SELECT 1 AS label", "Missing job id: no column named `id`",
               "Missing job id: no column named `id`"},
        BadRow{"SELECT 'j' AS id, 'L' AS label, 'prompt' AS job_kind, NULL AS resource_kind, "
               "'cron' AS trigger_kind, '{}' AS payload_json, NULL AS next_run_at",
               "Missing job next_run_at: column `next_run_at` is NULL where text is required",
               nullptr},
        BadRow{"SELECT 'j' AS id, 'L' AS label, 'prompt' AS job_kind, 'cron' AS trigger_kind, "
               "x'00' AS payload_json, 'n' AS next_run_at",
               "Missing job payload: column `payload_json` is a blob where text is required",
               "Missing job payload: column `payload_json` is a blob where text is required"}));

constexpr std::chrono::nanoseconds kLongest = platform::time::kLongestWait;

struct WaitCase {
    std::optional<std::string> next_run_at;
    std::chrono::nanoseconds expected;
};

class SchedulerWait : public ::testing::TestWithParam<WaitCase> {};

TEST_P(SchedulerWait, FollowsTheNextRunTime) {
    const auto now = std::chrono::sys_days(std::chrono::year(2026) / 3 / 1) + 12h;
    EXPECT_EQ(parse_scheduler_wait_duration(GetParam().next_run_at, now), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SchedulerWait,
    ::testing::Values(
        WaitCase{std::nullopt, 30s}, WaitCase{"soon", 30s}, WaitCase{"", 30s},
        WaitCase{"2026-03-01", 30s}, WaitCase{"2026-02-30T12:00:00Z", 30s},
        WaitCase{"2026-03-01T12:01:30.250Z", 90250ms}, WaitCase{"2026-03-01T14:01:30+02:00", 90s},
        WaitCase{"2026-03-01T12:00:00.000000001Z", 1ns}, WaitCase{"2026-03-01T11:59:59Z", 0s},
        WaitCase{"2026-03-01T12:00:00Z", 0s}, WaitCase{"2027-03-01T12:00:00Z", 365 * 24h},
        // Past what a count of nanoseconds since 1970 holds.
        WaitCase{"2262-04-12T00:00:00Z", kLongest}, WaitCase{"9999-12-31T23:59:59.999Z", kLongest},
        WaitCase{"1677-09-21T00:00:00Z", 0s}, WaitCase{"0000-01-01T00:00:00Z", 0s}));

} // namespace
} // namespace tarn::jobs::scheduler
