#include "jobs/scheduler/claim.hpp"

#include <optional>

#include <fmt/format.h>

#include "jobs/bind_values.hpp"
#include "jobs/database.hpp"
#include "jobs/dispatch_id.hpp"
#include "jobs/scheduler/due_job.hpp"
#include "jobs/scheduler/wait_duration.hpp"
#include "platform/json/json.hpp"
#include "platform/log/utc_time.hpp"
#include "platform/sqlite/transaction.hpp"
#include "platform/try.hpp"

namespace tarn::jobs::scheduler {

namespace {

using platform::sqlite::Connection;

constexpr const char* kDueJobsSql =
    "SELECT id, label, job_kind, resource_kind, resource_id, trigger_kind, payload_json, "
    "next_run_at FROM scheduled_jobs WHERE enabled = 1 AND next_run_at IS NOT NULL AND "
    "next_run_at <= ?1 ORDER BY next_run_at ASC, created_at ASC";

constexpr const char* kNextRunSql =
    "SELECT next_run_at FROM scheduled_jobs WHERE enabled = 1 AND next_run_at IS NOT NULL AND "
    "next_run_at > ?1 ORDER BY next_run_at ASC, created_at ASC LIMIT 1";

constexpr const char* kInsertSql =
    "INSERT INTO scheduled_job_dispatches (id, job_id, label, job_kind, resource_kind, "
    "resource_id, payload_json, origin_kind, trigger_kind, trigger_event_json, summary, "
    "scheduled_for, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'scheduled', ?8, "
    "?9, 'Scheduled run.', ?10, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), "
    "strftime('%Y-%m-%dT%H:%M:%fZ', 'now')) ON CONFLICT(job_id, scheduled_for) DO NOTHING";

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

std::string queue_failed(const std::string& error) {
    return fmt::format("Failed to queue scheduled job dispatch: {}", error);
}

// True when a row went in, false when the slot was already dispatched. The statement is
// prepared once per pass and rewound for each job.
Result<bool> insert_dispatch(Connection& connection, platform::sqlite::Statement& insert,
                             const DueJob& job, const std::string& id, const Clock& clock) {
    const auto wrap = queue_failed;
    const std::string event = schedule_event_json(job, clock());
    auto bound = insert.reset();
    if (bound) {
        bound = bind_texts(insert,
                           {id, job.id, job.label, job.job_kind, job.resource_kind, job.resource_id,
                            job.payload_json, job.trigger_kind, event, job.next_run_at});
    }
    if (!bound) {
        return fail(wrap(bound.error()));
    }
    if (auto done = insert.step(); !done) {
        return fail(wrap(done.error()));
    }
    return connection.changes() > 0;
}

Result<std::optional<std::string>> next_run_after(Connection& connection,
                                                  const std::string& now_text) {
    constexpr std::string_view kFailed = "Failed to load the next scheduled run";
    TARN_TRY(statement, prepare_bound(connection, kNextRunSql, {now_text}, kFailed));
    TARN_TRY(has_row, step_row(statement, kFailed));
    if (!has_row || statement.column_type(0) != SQLITE_TEXT) {
        return std::optional<std::string>();
    }
    return std::optional<std::string>(std::string(statement.column_text(0)));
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
    auto insert = connection.prepare(kInsertSql);
    if (!insert) {
        return fail(queue_failed(insert.error()));
    }
    for (const auto& job : jobs) {
        std::string id = new_dispatch_id(kScheduledDispatchPrefix);
        TARN_TRY(inserted, insert_dispatch(connection, *insert, job, id, clock));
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
