#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "platform/sqlite/statement.hpp"

namespace tarn::jobs {

// The columns of a `scheduled_jobs` row that name the job and what it runs.
struct JobIdentity {
    std::string id;
    std::string label;
    std::string job_kind;
    std::optional<std::string> resource_kind;
    std::optional<std::string> resource_id;
};

// Read by column name from the current row. Errors: "Missing {noun} id: {}", "Missing {noun}
// label: {}", "Missing {noun} kind: {}" with the column's reading error.
Result<JobIdentity> read_job_identity(const platform::sqlite::Statement& row,
                                      std::string_view noun);

} // namespace tarn::jobs
