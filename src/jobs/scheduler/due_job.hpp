#pragma once

#include <optional>
#include <string>

#include "jobs/job_identity.hpp"
#include "platform/result.hpp"
#include "platform/sqlite/statement.hpp"

namespace tarn::jobs::scheduler {

// One due row of `scheduled_jobs`, copied as stored.
struct DueJob : JobIdentity {
    std::string trigger_kind;
    std::string payload_json;
    std::string next_run_at;
};

// The row a manual dispatch copies.
struct ManualDispatchJob : JobIdentity {
    std::string payload_json;
};

// Read by column name from the current row. Errors: "Missing job id: {}", "Missing job label:
// {}", "Missing job kind: {}", "Missing job trigger kind: {}", "Missing job payload: {}",
// "Missing job next_run_at: {}" with the column's reading error.
Result<DueJob> decode_due_job(const platform::sqlite::Statement& row);
Result<ManualDispatchJob> decode_manual_dispatch_job(const platform::sqlite::Statement& row);

} // namespace tarn::jobs::scheduler
