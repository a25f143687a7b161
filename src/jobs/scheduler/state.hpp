#pragma once

#include "jobs/loop_control.hpp"

namespace tarn::jobs::scheduler {

// The time scheduler's shared state: its refresh notifier and stop request.
class ScheduledJobSchedulerState : public LoopControl {
public:
    using LoopControl::LoopControl;
};

} // namespace tarn::jobs::scheduler
