#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "jobs/clock.hpp"
#include "platform/result.hpp"

namespace tarn::jobs::scheduler {

struct ClaimDueDispatchesResult {
    // The dispatch rows this pass inserted, in the order of the due jobs.
    std::vector<std::string> dispatch_ids;
    std::chrono::nanoseconds wait{0};
};

// One pass: in one transaction, every enabled job whose `next_run_at` is at or before the clock's
// time at the start gets one "scheduled" dispatch row for that slot (a slot already dispatched is
// skipped), and the wait until the next future run is worked out. Errors: the connection's, "Failed
// to start scheduled job transaction: {}", "Failed to load due scheduled jobs: {}", the row
// decoding's, "Failed to queue scheduled job dispatch: {}", "Failed to load the next scheduled run:
// {}", "Failed to commit scheduled job work: {}"; nothing is stored then.
Result<ClaimDueDispatchesResult> claim_due_dispatches(const std::filesystem::path& database,
                                                      const Clock& clock);

} // namespace tarn::jobs::scheduler
