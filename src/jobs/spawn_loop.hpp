#pragma once

#include <memory>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "database/write_gate/sync_runtime.hpp"
#include "jobs/loop_inputs.hpp"
#include "platform/log/logger.hpp"
#include "platform/shell/app.hpp"
#include "platform/shell/platform_paths.hpp"

namespace tarn::jobs {

// Resolves the app database and starts `run` on the async runtime with `state`. When the path
// cannot be resolved it logs "[{tag}] failed to resolve database path: {}" under `target` and
// starts nothing.
template <class State>
void spawn_loop(const platform::shell::AppHandle& app, const std::shared_ptr<State>& state,
                const std::shared_ptr<database::write_gate::SyncRuntimeState>& sync,
                std::string_view target, std::string_view tag,
                boost::asio::awaitable<void> (*run)(LoopInputs<State>)) {
    auto database = platform::shell::app_database_path(app.paths());
    if (!database) {
        TARN_LOG_WARN(target, "[{}] failed to resolve database path: {}", tag, database.error());
        return;
    }
    app.runtime().spawn(
        run({std::move(*database), sync, state, app_dispatch_notice(app), system_clock()}));
}

} // namespace tarn::jobs
