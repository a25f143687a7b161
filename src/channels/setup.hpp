#pragma once

#include <memory>

#include "database/write_gate/sync_runtime.hpp"
#include "platform/shell/app.hpp"

namespace tarn::channels {

// Set-up step, after the agents and the sender policy are registered: shares one channel bridge,
// whose events go to every window, and starts the outbox processor with it.
void start_channels(const platform::shell::AppHandle& app,
                    const std::shared_ptr<database::write_gate::SyncRuntimeState>& sync);

} // namespace tarn::channels
