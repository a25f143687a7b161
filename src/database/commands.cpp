/*
 * Connects the `app_db_prepare` command to the database preparation. A call reads its argument,
 * finds the database path, runs the preparation on the runtime's blocking side and answers the
 * result as JSON. The schema step given at registration is kept by the registered handler and
 * copied into each call.
 */
#include "database/commands.hpp"

#include "commands/command_names.hpp"
#include "database/app_db.hpp"
#include "platform/shell/platform_paths.hpp"

namespace tarn::database {

using namespace commands::names;

namespace {

// The step travels by value: the coroutine frame keeps its own copy.
boost::asio::awaitable<CommandResult> prepare(Args args, CurrentSchemaStep on_current_schema) {
    TARN_CO_TRY(allow_newer, args.optional<bool>("allowNewerMigrationVersion"));
    TARN_CO_TRY(database, platform::shell::app_database_path(args.app().paths()));
    // An absent argument counts as false, so a database from a newer build is accepted only when
    // the caller asks for it.
    const bool allow = allow_newer.value_or(false);
    // The preparation may wait on a mutex and on SQLite's locks, so it must not run on the
    // coroutine's own thread. Capturing by reference works because the captured values live in
    // this coroutine's frame, which stays suspended until the blocking call has finished.
    TARN_CO_TRY(result,
                co_await args.app().runtime().run_blocking([&database, &allow, &on_current_schema] {
                    return app_db_prepare(database, allow, on_current_schema);
                }));
    co_return json::write(result);
}

} // namespace

void add_commands(commands::Registry& registry, CurrentSchemaStep on_current_schema) {
    registry.add_async("app_db_prepare",
                       [on_current_schema = std::move(on_current_schema)](Args args) {
                           // The step is copied, not moved, because the same handler serves later
                           // calls and must keep its own.
                           return prepare(std::move(args), on_current_schema);
                       });
}

} // namespace tarn::database
