#pragma once

#include <filesystem>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "database/write_gate/sync_runtime.hpp"
#include "jobs/clock.hpp"
#include "jobs/dispatch_notice.hpp"
#include "platform/result.hpp"
#include "platform/shell/paths.hpp"

namespace tarn::jobs::scheduler {

// Waits for the database (not for background work), then under the write gate inserts a manual
// dispatch of the job and announces it before releasing the gate. Errors: the database path's
// and those of queue_manual_dispatch_with_db_path.
boost::asio::awaitable<Result<std::string>>
scheduled_job_dispatch_now(const platform::shell::AppPaths& paths,
                           database::write_gate::SyncRuntimeState& sync, const std::string& job_id,
                           const DispatchNotice& notice, const Clock& clock);

} // namespace tarn::jobs::scheduler
