#pragma once

#include <deque>
#include <mutex>
#include <vector>

#include "jobs/folder_triggers/run_control.hpp"
#include "platform/runtime/wake_one_notifier.hpp"

namespace tarn::jobs::folder_triggers {

// The unbounded queue from the watchers' threads to the watcher loop: pushing never blocks and
// never drops an event.
class FolderEventQueue {
public:
    // Callable from any thread.
    void push(FolderOsEvent event);
    // Everything queued so far, oldest first.
    std::vector<FolderOsEvent> drain();

    // Signalled after each push.
    platform::runtime::WakeOneNotifier& ready() { return ready_; }

private:
    std::mutex mutex_;
    std::deque<FolderOsEvent> events_;
    platform::runtime::WakeOneNotifier ready_;
};

} // namespace tarn::jobs::folder_triggers
