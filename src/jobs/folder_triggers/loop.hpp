#pragma once

#include <chrono>

#include <boost/asio/awaitable.hpp>

#include "jobs/folder_triggers/state.hpp"
#include "jobs/loop_inputs.hpp"

namespace tarn::jobs::folder_triggers {

inline constexpr std::chrono::seconds kIdleWatcherWait{30};

using WatcherLoop = LoopInputs<TaskFolderWatcherState>;

// Watches the folders of the enabled folder tasks until a stop is requested: reloads them at
// start, on refresh and after every idle wait of 30 seconds; turns the watchers' events into
// scans one quiet period after the last event, and dispatches the changes they find.
boost::asio::awaitable<void> run_folder_watcher_loop(WatcherLoop loop);

} // namespace tarn::jobs::folder_triggers
