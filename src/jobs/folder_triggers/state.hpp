#pragma once

#include "jobs/loop_control.hpp"

namespace tarn::jobs::folder_triggers {

// The folder-trigger watcher's shared state: its refresh notifier and stop request.
class TaskFolderWatcherState : public LoopControl {
public:
    using LoopControl::LoopControl;
};

} // namespace tarn::jobs::folder_triggers
