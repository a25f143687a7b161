#include "app/commands/table.hpp"

#include "app/commands/commands.hpp"
#include "database/commands.hpp"
#include "app_log/app_log.hpp"
#include "tool_support/commands.hpp"
#include "app/test_overrides.hpp"
#include "policies/mount/commands.hpp"
#include "models/providers/commands.hpp"
#include "database/sessions/commands.hpp"
#include "secrets/secret_commands.hpp"
#include "sync/auth/auth_state.hpp"
#include "sync/commands.hpp"
#include "database/write_gate/commands.hpp"
#include "jobs/scheduler/commands.hpp"
#include "turns/checkpoints/commands.hpp"
#include "turns/queue/commands.hpp"

TARN_JSON_RECORD(tarn::app_log::FrontendAppLogEntry, level, target, event, message, context);

namespace tarn {

namespace {

using command_registry::Args;
using command_registry::CommandResult;
using command_registry::Registry;

void add_app_log_commands(Registry& registry) {
    registry.add_async("app_get_log_path", [](Args args) -> boost::asio::awaitable<CommandResult> {
        TARN_CO_TRY(state, args.state<app_log::AppLogState>("state"));
        co_return Json(app_log::app_get_log_path(*state));
    });
    registry.add_async("app_log_event", [](Args args) -> boost::asio::awaitable<CommandResult> {
        TARN_CO_TRY(state, args.state<app_log::AppLogState>("state"));
        TARN_CO_TRY(entry, args.required<app_log::FrontendAppLogEntry>("entry"));
        TARN_CO_CHECK(app_log::app_log_event(*state, entry));
        co_return Json(nullptr);
    });
}

}  // namespace

command_registry::Registry build_command_registry() {
    Registry registry;
    add_app_log_commands(registry);
    add_app_commands(registry);
    commands::add_workspace_commands(registry);
    policies::mount::add_mount_policy_commands(registry);
    app_db::add_app_db_commands(registry);
    add_sqlite_commands(registry);
    add_sync_runtime_commands(registry);
    sync_auth_commands::add_sync_auth_commands(registry);
    secret_commands::add_secret_commands(registry);
    turn_queue::add_turn_queue_commands(registry);
    turn_checkpoints::add_turn_checkpoint_commands(registry);
    jobs::scheduler::add_commands(registry);
    add_sync_apply_commands(registry);
    provider_management::add_provider_commands(registry);
    interface_test_overrides::add_interface_test_override_commands(registry);
    return registry;
}

}  // namespace tarn
