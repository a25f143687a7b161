#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "database/write_gate/sync_runtime.hpp"
#include "jobs/clock.hpp"
#include "jobs/dispatch_notice.hpp"
#include "jobs/folder_triggers/state.hpp"

namespace tarn::jobs::folder_triggers {

inline constexpr std::chrono::seconds kIdleWatcherWait{30};

struct WatcherLoop {
    std::filesystem::path database;
    std::shared_ptr<sync_runtime::SyncRuntimeState> sync;
    std::shared_ptr<TaskFolderWatcherState> state;
    DispatchNotice notice;
    Clock clock;
};

// Watches the folders of the enabled folder tasks until a stop is requested: reloads them at
// start, on refresh and after every idle wait of 30 seconds; turns the watchers' events into
// scans one quiet period after the last event, and dispatches the changes they find.
boost::asio::awaitable<void> run_folder_watcher_loop(WatcherLoop loop);

} // namespace tarn::jobs::folder_triggers
