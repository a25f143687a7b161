#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "jobs/clock.hpp"
#include "platform/result.hpp"

namespace tarn::jobs::scheduler {

// Inserts a "manual" dispatch row of the job for the current time, whatever its schedule or
// enabled flag, and answers its id. Errors: "Scheduled job not found.", the connection's,
// "Failed to start manual scheduled job transaction: {}", "Failed to load scheduled job: {}",
// the row decoding's, "Failed to queue manual scheduled job dispatch: {}",
// "Failed to commit manual scheduled job dispatch: {}"; nothing is stored then.
Result<std::string> queue_manual_dispatch_with_db_path(const std::filesystem::path& database,
                                                       std::string_view job_id, const Clock& clock);

} // namespace tarn::jobs::scheduler
