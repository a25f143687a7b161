#include "jobs/insert_dispatch.hpp"

#include <array>
#include <optional>
#include <string>

#include "platform/json/json.hpp"
#include "platform/sqlite/values.hpp"
#include "platform/try.hpp"

namespace tarn::jobs {

namespace {

constexpr std::string_view kInsertSql =
    "INSERT INTO scheduled_job_dispatches (id, job_id, label, job_kind, resource_kind, "
    "resource_id, payload_json, origin_kind, trigger_kind, trigger_event_json, summary, "
    "scheduled_for, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
    "?12, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))";

constexpr std::string_view kSkipDuplicate = " ON CONFLICT(job_id, scheduled_for) DO NOTHING";

Json text_or_null(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
}

} // namespace

Result<bool> insert_dispatch(platform::sqlite::Connection& db, std::string_view id,
                             const JobIdentity& job, std::string_view payload_json,
                             const DispatchTrigger& trigger, OnDuplicate on_duplicate,
                             std::string_view failure) {
    std::string sql(kInsertSql);
    if (on_duplicate == OnDuplicate::Skip) {
        sql += kSkipDuplicate;
    }
    const std::array<Json, 12> values = {Json(id),
                                         Json(job.id),
                                         Json(job.label),
                                         Json(job.job_kind),
                                         text_or_null(job.resource_kind),
                                         text_or_null(job.resource_id),
                                         Json(payload_json),
                                         Json(trigger.origin_kind),
                                         Json(trigger.trigger_kind),
                                         Json(trigger.trigger_event_json),
                                         Json(trigger.summary),
                                         Json(trigger.scheduled_for)};
    TARN_CHECK(platform::sqlite::run_bound(db, sql, values, failure));
    return db.changes() > 0;
}

} // namespace tarn::jobs
