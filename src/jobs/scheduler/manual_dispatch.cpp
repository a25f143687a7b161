#include "jobs/scheduler/manual_dispatch.hpp"

#include <fmt/format.h>

#include "jobs/database.hpp"
#include "jobs/dispatch_id.hpp"
#include "jobs/insert_dispatch.hpp"
#include "jobs/scheduler/due_job.hpp"
#include "platform/json/json.hpp"
#include "platform/log/utc_time.hpp"
#include "platform/sqlite/transaction.hpp"
#include "platform/sqlite/values.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"

namespace tarn::jobs::scheduler {

namespace {

using platform::sqlite::Connection;

constexpr const char* kNotFound = "Scheduled job not found.";

constexpr const char* kJobSql =
    "SELECT id, label, job_kind, resource_kind, resource_id, payload_json FROM scheduled_jobs "
    "WHERE id = ?1 LIMIT 1";

Result<ManualDispatchJob> load_job(Connection& connection, std::string_view job_id) {
    constexpr std::string_view kFailed = "Failed to load scheduled job";
    TARN_TRY(statement, platform::sqlite::prepare_bound(connection, kJobSql, {job_id}, kFailed));
    TARN_TRY(has_row, platform::sqlite::step_row(statement, kFailed));
    if (!has_row) {
        return fail(kNotFound);
    }
    return decode_manual_dispatch_job(statement);
}

Status insert_manual_dispatch(Connection& connection, const ManualDispatchJob& job,
                              const std::string& id, const std::string& now_text) {
    Json event = Json::object();
    event["actor"] = "user";
    event["kind"] = "manual";
    event["triggeredAt"] = now_text;
    const std::string event_text = event.dump();
    const DispatchTrigger trigger{.origin_kind = "manual",
                                  .trigger_kind = "manual",
                                  .trigger_event_json = event_text,
                                  .summary = "Started manually.",
                                  .scheduled_for = now_text};
    TARN_CHECK(insert_dispatch(connection, id, job, job.payload_json, trigger, OnDuplicate::Fail,
                               "Failed to queue manual scheduled job dispatch"));
    return {};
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
    TARN_CHECK(insert_manual_dispatch(connection, job, id, now_text));
    if (auto committed = transaction->commit(); !committed) {
        return fail(
            fmt::format("Failed to commit manual scheduled job dispatch: {}", committed.error()));
    }
    return id;
}

} // namespace tarn::jobs::scheduler
