#include "database/commands.hpp"

#include "commands/command_names.hpp"
#include "database/app_db.hpp"
#include "tool_support/platform_paths.hpp"

namespace tarn::app_db {

using namespace commands::names;

void add_commands(commands::Registry& registry) {
    registry.add_async("app_db_prepare", [](Args args) -> boost::asio::awaitable<CommandResult> {
        TARN_CO_TRY(allow_newer, args.optional<bool>("allowNewerMigrationVersion"));
        TARN_CO_TRY(database, platform_paths::app_database_path(args.app().paths()));
        const bool allow = allow_newer.value_or(false);
        TARN_CO_TRY(result, co_await args.app().runtime().run_blocking(
                                [&database, &allow] { return app_db_prepare(database, allow); }));
        co_return json::write(result);
    });
}

} // namespace tarn::app_db
