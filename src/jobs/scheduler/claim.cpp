#include "jobs/scheduler/claim.hpp"

#include <optional>

#include <fmt/format.h>

#include "jobs/database.hpp"
#include "jobs/dispatch_id.hpp"
#include "jobs/insert_dispatch.hpp"
#include "jobs/scheduler/due_job.hpp"
#include "jobs/scheduler/wait_duration.hpp"
#include "platform/json/json.hpp"
#include "platform/log/utc_time.hpp"
#include "platform/sqlite/row_reader.hpp"
#include "platform/sqlite/transaction.hpp"
#include "platform/sqlite/values.hpp"
#include "platform/try.hpp"

namespace tarn::jobs::scheduler {

namespace {

using platform::sqlite::Connection;
using platform::sqlite::prepare_bound;
using platform::sqlite::step_row;

constexpr const char* kDueJobsSql =
    "SELECT id, label, job_kind, resource_kind, resource_id, trigger_kind, payload_json, "
    "next_run_at FROM scheduled_jobs WHERE enabled = 1 AND next_run_at IS NOT NULL AND "
    "next_run_at <= ?1 ORDER BY next_run_at ASC, created_at ASC";

constexpr const char* kNextRunSql =
    "SELECT next_run_at FROM scheduled_jobs WHERE enabled = 1 AND next_run_at IS NOT NULL AND "
    "next_run_at > ?1 ORDER BY next_run_at ASC, created_at ASC LIMIT 1";

Result<std::vector<DueJob>> load_due_jobs(Connection& connection, const std::string& now_text) {
    constexpr std::string_view kFailed = "Failed to load due scheduled jobs";
    TARN_TRY(statement, prepare_bound(connection, kDueJobsSql, {now_text}, kFailed));
    std::vector<DueJob> jobs;
    for (;;) {
        TARN_TRY(has_row, step_row(statement, kFailed));
        if (!has_row) {
            return jobs;
        }
        TARN_TRY(job, decode_due_job(statement));
        jobs.push_back(std::move(job));
    }
}

std::string schedule_event_json(const DueJob& job, std::chrono::system_clock::time_point now) {
    Json event = Json::object();
    event["kind"] = "schedule";
    event["scheduledFor"] = job.next_run_at;
    event["triggeredAt"] = platform::log::format_utc_millis(now);
    return event.dump();
}

// True when a row went in, false when the slot was already dispatched.
Result<bool> insert_scheduled_dispatch(Connection& connection, const DueJob& job,
                                       const std::string& id, const Clock& clock) {
    const std::string event = schedule_event_json(job, clock());
    const DispatchTrigger trigger{.origin_kind = "scheduled",
                                  .trigger_kind = job.trigger_kind,
                                  .trigger_event_json = event,
                                  .summary = "Scheduled run.",
                                  .scheduled_for = job.next_run_at};
    return insert_dispatch(connection, id, job, job.payload_json, trigger, OnDuplicate::Skip,
                           "Failed to queue scheduled job dispatch");
}

Result<std::optional<std::string>> next_run_after(Connection& connection,
                                                  const std::string& now_text) {
    constexpr std::string_view kFailed = "Failed to load the next scheduled run";
    TARN_TRY(statement, prepare_bound(connection, kNextRunSql, {now_text}, kFailed));
    TARN_TRY(has_row, step_row(statement, kFailed));
    if (!has_row) {
        return std::optional<std::string>();
    }
    // A value that is not text reads as no next run.
    auto next = platform::sqlite::RowReader(statement).text_at(0);
    return next ? std::optional<std::string>(std::move(*next)) : std::nullopt;
}

} // namespace

Result<ClaimDueDispatchesResult> claim_due_dispatches(const std::filesystem::path& database,
                                                      const Clock& clock) {
    TARN_TRY(connection, open_dispatcher_connection(database));
    auto transaction = platform::sqlite::Transaction::begin_immediate(connection);
    if (!transaction) {
        return fail(
            fmt::format("Failed to start scheduled job transaction: {}", transaction.error()));
    }
    const auto now = clock();
    const std::string now_text = platform::log::format_utc_millis(now);
    TARN_TRY(jobs, load_due_jobs(connection, now_text));
    ClaimDueDispatchesResult result;
    for (const auto& job : jobs) {
        std::string id = new_dispatch_id(kScheduledDispatchPrefix);
        TARN_TRY(inserted, insert_scheduled_dispatch(connection, job, id, clock));
        if (inserted) {
            result.dispatch_ids.push_back(std::move(id));
        }
    }
    if (result.dispatch_ids.empty()) {
        TARN_TRY(next_run, next_run_after(connection, now_text));
        result.wait = parse_scheduler_wait_duration(next_run, now);
    }
    if (auto committed = transaction->commit(); !committed) {
        return fail(fmt::format("Failed to commit scheduled job work: {}", committed.error()));
    }
    return result;
}

} // namespace tarn::jobs::scheduler
