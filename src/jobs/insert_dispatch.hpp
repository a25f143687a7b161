#pragma once

#include <string_view>

#include "jobs/job_identity.hpp"
#include "platform/result.hpp"
#include "platform/sqlite/connection.hpp"

namespace tarn::jobs {

// Why a dispatch runs.
struct DispatchTrigger {
    std::string_view origin_kind;
    std::string_view trigger_kind;
    std::string_view trigger_event_json;
    std::string_view summary;
    std::string_view scheduled_for;
};

// What a second dispatch of the same job for the same `scheduled_for` does.
enum class OnDuplicate { Fail, Skip };

// Inserts the row `id` of `scheduled_job_dispatches` for `job` and its payload, copied as stored,
// created and updated now. True when the row went in, false when it was skipped as a duplicate.
// Errors read "{failure}: {error}".
Result<bool> insert_dispatch(platform::sqlite::Connection& db, std::string_view id,
                             const JobIdentity& job, std::string_view payload_json,
                             const DispatchTrigger& trigger, OnDuplicate on_duplicate,
                             std::string_view failure);

} // namespace tarn::jobs
