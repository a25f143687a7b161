#include "jobs/scheduler/due_job.hpp"

#include <fmt/format.h>

#include "jobs/row_text.hpp"
#include "platform/try.hpp"

namespace tarn::jobs::scheduler {

namespace {

Result<std::string> column(const platform::sqlite::Statement& row, std::string_view name,
                           std::string_view error_prefix) {
    auto text = required_text(row, name);
    if (!text) {
        return fail(fmt::format("{}: {}", error_prefix, text.error()));
    }
    return text;
}

} // namespace

Result<DueJob> decode_due_job(const platform::sqlite::Statement& row) {
    TARN_TRY(id, column(row, "id", "Missing job id"));
    TARN_TRY(label, column(row, "label", "Missing job label"));
    TARN_TRY(job_kind, column(row, "job_kind", "Missing job kind"));
    auto resource_kind = optional_text(row, "resource_kind");
    auto resource_id = optional_text(row, "resource_id");
    TARN_TRY(trigger_kind, column(row, "trigger_kind", "Missing job trigger kind"));
    TARN_TRY(payload_json, column(row, "payload_json", "Missing job payload"));
    TARN_TRY(next_run_at, column(row, "next_run_at", "Missing job next_run_at"));
    return DueJob{std::move(id),           std::move(label),
                  std::move(job_kind),     std::move(resource_kind),
                  std::move(resource_id),  std::move(trigger_kind),
                  std::move(payload_json), std::move(next_run_at)};
}

Result<ManualDispatchJob> decode_manual_dispatch_job(const platform::sqlite::Statement& row) {
    TARN_TRY(id, column(row, "id", "Missing job id"));
    TARN_TRY(label, column(row, "label", "Missing job label"));
    TARN_TRY(job_kind, column(row, "job_kind", "Missing job kind"));
    auto resource_kind = optional_text(row, "resource_kind");
    auto resource_id = optional_text(row, "resource_id");
    TARN_TRY(payload_json, column(row, "payload_json", "Missing job payload"));
    return ManualDispatchJob{std::move(id),          std::move(label),
                             std::move(job_kind),    std::move(resource_kind),
                             std::move(resource_id), std::move(payload_json)};
}

} // namespace tarn::jobs::scheduler
