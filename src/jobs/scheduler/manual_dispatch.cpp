#include "jobs/scheduler/manual_dispatch.hpp"

#include <fmt/format.h>

#include "jobs/bind_values.hpp"
#include "jobs/database.hpp"
#include "jobs/dispatch_id.hpp"
#include "jobs/scheduler/due_job.hpp"
#include "platform/json/json.hpp"
#include "platform/log/utc_time.hpp"
#include "platform/sqlite/transaction.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"

namespace tarn::jobs::scheduler {

namespace {

using platform::sqlite::Connection;

constexpr const char* kNotFound = "Scheduled job not found.";

constexpr const char* kJobSql =
    "SELECT id, label, job_kind, resource_kind, resource_id, payload_json FROM scheduled_jobs "
    "WHERE id = ?1 LIMIT 1";

constexpr const char* kInsertSql =
    "INSERT INTO scheduled_job_dispatches (id, job_id, label, job_kind, resource_kind, "
    "resource_id, payload_json, origin_kind, trigger_kind, trigger_event_json, summary, "
    "scheduled_for, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'manual', "
    "'manual', ?8, 'Started manually.', ?9, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), "
    "strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))";

Result<ManualDispatchJob> load_job(Connection& connection, std::string_view job_id) {
    constexpr std::string_view kFailed = "Failed to load scheduled job";
    TARN_TRY(statement, prepare_bound(connection, kJobSql, {job_id}, kFailed));
    TARN_TRY(has_row, step_row(statement, kFailed));
    if (!has_row) {
        return fail(kNotFound);
    }
    return decode_manual_dispatch_job(statement);
}

Status insert_dispatch(Connection& connection, const ManualDispatchJob& job, const std::string& id,
                       const std::string& now_text) {
    Json event = Json::object();
    event["actor"] = "user";
    event["kind"] = "manual";
    event["triggeredAt"] = now_text;
    const std::string event_text = event.dump();
    return execute_bound(connection, kInsertSql,
                         {id, job.id, job.label, job.job_kind, job.resource_kind, job.resource_id,
                          job.payload_json, event_text, now_text},
                         "Failed to queue manual scheduled job dispatch");
}

} // namespace

Result<std::string> queue_manual_dispatch_with_db_path(const std::filesystem::path& database,
                                                       std::string_view job_id,
                                                       const Clock& clock) {
    const auto trimmed = platform::text::trim_unicode_whitespace(job_id);
    if (trimmed.empty()) {
        return fail(kNotFound);
    }
    TARN_TRY(connection, open_dispatcher_connection(database));
    auto transaction = platform::sqlite::Transaction::begin_immediate(connection);
    if (!transaction) {
        return fail(fmt::format("Failed to start manual scheduled job transaction: {}",
                                transaction.error()));
    }
    TARN_TRY(job, load_job(connection, trimmed));
    std::string id = new_dispatch_id(kManualDispatchPrefix);
    const std::string now_text = platform::log::format_utc_millis(clock());
    TARN_CHECK(insert_dispatch(connection, job, id, now_text));
    if (auto committed = transaction->commit(); !committed) {
        return fail(
            fmt::format("Failed to commit manual scheduled job dispatch: {}", committed.error()));
    }
    return id;
}

} // namespace tarn::jobs::scheduler
