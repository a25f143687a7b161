#pragma once

#include <filesystem>
#include <memory>

#include "database/write_gate/sync_runtime.hpp"
#include "jobs/clock.hpp"
#include "jobs/dispatch_notice.hpp"

namespace tarn::jobs {

// What a dispatcher loop runs on: the app database, the write gate, the loop's own shared state,
// the announcement of new dispatches and the clock.
template <class State> struct LoopInputs {
    std::filesystem::path database;
    std::shared_ptr<database::write_gate::SyncRuntimeState> sync;
    std::shared_ptr<State> state;
    DispatchNotice notice;
    Clock clock;
};

} // namespace tarn::jobs
