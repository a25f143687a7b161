/*
 * Passes events from the pushing threads to the reader through a list guarded by a mutex.
 */
#include "jobs/folder_triggers/event_queue.hpp"

namespace tarn::jobs::folder_triggers {

void FolderEventQueue::push(FolderOsEvent event) {
    {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    // Signalled outside the lock, so the woken reader need not wait for this thread to release it.
    ready_.notify_one();
}

std::vector<FolderOsEvent> FolderEventQueue::drain() {
    std::lock_guard lock(mutex_);
    std::vector<FolderOsEvent> taken(std::make_move_iterator(events_.begin()),
                                     std::make_move_iterator(events_.end()));
    events_.clear();
    return taken;
}

} // namespace tarn::jobs::folder_triggers
