#include "command_table.hpp"

#include "app_commands.hpp"
#include "app_db/commands.hpp"
#include "app_log.hpp"
#include "sqlite_service_commands.hpp"
#include "sync_apply_commands.hpp"
#include "sync_runtime_commands.hpp"

TARN_JSON_RECORD(tarn::app_log::FrontendAppLogEntry, level, target, event, message, context);

namespace tarn {

namespace {

using command_registry::Args;
using command_registry::CommandResult;
using command_registry::Registry;

void add_application_shell_commands(Registry& registry) {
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
    registry.add_sync("app_get_host_platform", [](const Args&) -> CommandResult {
        return Json(app_commands::app_get_host_platform());
    });
}

}  // namespace

command_registry::Registry build_command_registry() {
    Registry registry;
    add_application_shell_commands(registry);
    app_db::add_app_db_commands(registry);
    add_sqlite_commands(registry);
    add_sync_runtime_commands(registry);
    add_sync_apply_commands(registry);
    return registry;
}

}  // namespace tarn
