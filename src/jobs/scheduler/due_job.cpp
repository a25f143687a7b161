#include "jobs/scheduler/due_job.hpp"

#include "platform/sqlite/row_reader.hpp"
#include "platform/try.hpp"

namespace tarn::jobs::scheduler {

Result<DueJob> decode_due_job(const platform::sqlite::Statement& row) {
    const platform::sqlite::RowReader reader(row);
    TARN_TRY(identity, read_job_identity(row, "job"));
    TARN_TRY(trigger_kind, reader.required_text("trigger_kind", "Missing job trigger kind"));
    TARN_TRY(payload_json, reader.required_text("payload_json", "Missing job payload"));
    TARN_TRY(next_run_at, reader.required_text("next_run_at", "Missing job next_run_at"));
    return DueJob{std::move(identity), std::move(trigger_kind), std::move(payload_json),
                  std::move(next_run_at)};
}

Result<ManualDispatchJob> decode_manual_dispatch_job(const platform::sqlite::Statement& row) {
    TARN_TRY(identity, read_job_identity(row, "job"));
    TARN_TRY(payload_json,
             platform::sqlite::RowReader(row).required_text("payload_json", "Missing job payload"));
    return ManualDispatchJob{std::move(identity), std::move(payload_json)};
}

} // namespace tarn::jobs::scheduler
