#include "database/write_gate/commands.hpp"

#include "database/write_gate/sync_runtime.hpp"

namespace tarn {

namespace {

using boost::asio::awaitable;
using command_registry::Args;
using command_registry::CommandResult;
using sync_runtime::SyncRuntimeState;

}  // namespace

void add_sync_runtime_commands(command_registry::Registry& registry) {
    registry.add_async("sync_set_database_ready", [](Args args) -> awaitable<CommandResult> {
        TARN_CO_TRY(state, args.state<SyncRuntimeState>("state"));
        TARN_CO_TRY(ready, args.required<bool>("ready"));
        state->set_database_ready(ready);
        co_return Json(nullptr);
    });
    registry.add_async("sync_set_background_work_enabled",
                       [](Args args) -> awaitable<CommandResult> {
                           TARN_CO_TRY(state, args.state<SyncRuntimeState>("state"));
                           TARN_CO_TRY(enabled, args.required<bool>("enabled"));
                           state->set_background_work_enabled(enabled);
                           co_return Json(nullptr);
                       });
    registry.add_async("sync_set_database_write_pause", [](Args args) -> awaitable<CommandResult> {
        TARN_CO_TRY(state, args.state<SyncRuntimeState>("state"));
        TARN_CO_TRY(active, args.required<bool>("active"));
        co_await state->set_write_pause(active);
        co_return Json(nullptr);
    });
}

}  // namespace tarn
