#include "jobs/scheduler/due_job.hpp"

#include "jobs/row_text.hpp"
#include "platform/try.hpp"

namespace tarn::jobs::scheduler {

Result<DueJob> decode_due_job(const platform::sqlite::Statement& row) {
    TARN_TRY(identity, read_job_identity(row, "job"));
    TARN_TRY(trigger_kind, required_text(row, "trigger_kind", "Missing job trigger kind"));
    TARN_TRY(payload_json, required_text(row, "payload_json", "Missing job payload"));
    TARN_TRY(next_run_at, required_text(row, "next_run_at", "Missing job next_run_at"));
    return DueJob{std::move(identity), std::move(trigger_kind), std::move(payload_json),
                  std::move(next_run_at)};
}

Result<ManualDispatchJob> decode_manual_dispatch_job(const platform::sqlite::Statement& row) {
    TARN_TRY(identity, read_job_identity(row, "job"));
    TARN_TRY(payload_json, required_text(row, "payload_json", "Missing job payload"));
    return ManualDispatchJob{std::move(identity), std::move(payload_json)};
}

} // namespace tarn::jobs::scheduler
