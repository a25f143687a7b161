#pragma once

#include <boost/asio/awaitable.hpp>

#include "jobs/loop_inputs.hpp"
#include "jobs/scheduler/state.hpp"

namespace tarn::jobs::scheduler {

inline constexpr std::chrono::seconds kSchedulerRetryWait{5};

using SchedulerLoop = LoopInputs<ScheduledJobSchedulerState>;

// Passes over the due jobs until a stop is requested: waits for background work and the
// database, runs one pass under the write gate, announces its dispatches after releasing it,
// then passes again at once (something was dispatched), after the pass's wait, or after
// 5 seconds (the pass failed); a refresh ends a wait early.
boost::asio::awaitable<void> run_scheduler_loop(SchedulerLoop loop);

} // namespace tarn::jobs::scheduler
