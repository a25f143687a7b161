#pragma once

#include <filesystem>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "database/write_gate/sync_runtime.hpp"
#include "jobs/clock.hpp"
#include "jobs/dispatch_notice.hpp"
#include "jobs/scheduler/state.hpp"

namespace tarn::jobs::scheduler {

inline constexpr std::chrono::seconds kSchedulerRetryWait{5};

struct SchedulerLoop {
    std::filesystem::path database;
    std::shared_ptr<sync_runtime::SyncRuntimeState> sync;
    std::shared_ptr<ScheduledJobSchedulerState> state;
    DispatchNotice notice;
    Clock clock;
};

// Passes over the due jobs until a stop is requested: waits for background work and the
// database, runs one pass under the write gate, announces its dispatches after releasing it,
// then passes again at once (something was dispatched), after the pass's wait, or after
// 5 seconds (the pass failed); a refresh ends a wait early.
boost::asio::awaitable<void> run_scheduler_loop(SchedulerLoop loop);

} // namespace tarn::jobs::scheduler
