#include "jobs/scheduler/due_job.hpp"

#include "jobs/row_text.hpp"
#include "platform/try.hpp"

namespace tarn::jobs::scheduler {

Result<DueJob> decode_due_job(const platform::sqlite::Statement& row) {
    TARN_TRY(id, required_text(row, "id", "Missing job id"));
    TARN_TRY(label, required_text(row, "label", "Missing job label"));
    TARN_TRY(job_kind, required_text(row, "job_kind", "Missing job kind"));
    auto resource_kind = optional_text(row, "resource_kind");
    auto resource_id = optional_text(row, "resource_id");
    TARN_TRY(trigger_kind, required_text(row, "trigger_kind", "Missing job trigger kind"));
    TARN_TRY(payload_json, required_text(row, "payload_json", "Missing job payload"));
    TARN_TRY(next_run_at, required_text(row, "next_run_at", "Missing job next_run_at"));
    return DueJob{std::move(id),           std::move(label),
                  std::move(job_kind),     std::move(resource_kind),
                  std::move(resource_id),  std::move(trigger_kind),
                  std::move(payload_json), std::move(next_run_at)};
}

Result<ManualDispatchJob> decode_manual_dispatch_job(const platform::sqlite::Statement& row) {
    TARN_TRY(id, required_text(row, "id", "Missing job id"));
    TARN_TRY(label, required_text(row, "label", "Missing job label"));
    TARN_TRY(job_kind, required_text(row, "job_kind", "Missing job kind"));
    auto resource_kind = optional_text(row, "resource_kind");
    auto resource_id = optional_text(row, "resource_id");
    TARN_TRY(payload_json, required_text(row, "payload_json", "Missing job payload"));
    return ManualDispatchJob{std::move(id),          std::move(label),
                             std::move(job_kind),    std::move(resource_kind),
                             std::move(resource_id), std::move(payload_json)};
}

} // namespace tarn::jobs::scheduler
