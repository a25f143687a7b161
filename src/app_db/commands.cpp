/*
 * Registers the command that prepares the application database: it reads the arguments, finds the
 * file's place and runs the preparation through run_blocking, so file work does not hold up the
 * event loop.
 */
#include "app_db/commands.hpp"

#include <filesystem>
#include <system_error>

#include "app_db/app_db.hpp"

namespace tarn::app_db {

namespace {

using command_registry::Args;
using command_registry::CommandResult;

// `vesk-tarn.db` in the configuration folder (the data folder when that is unknown), whose
// folders are created when missing.
Result<std::filesystem::path> resolve_app_database_file(const platform::shell::AppPaths& paths) {
    auto directory = paths.app_config_dir();
    // The data folder stands in only when the configuration folder is unknown; a failure to create
    // the chosen folder is returned and does not lead to the other one.
    if (!directory) {
        directory = paths.app_data_dir();
    }
    if (!directory) {
        return fail("Failed to resolve app database directory: neither the configuration nor "
                    "the data directory is known");
    }
    std::error_code error;
    std::filesystem::create_directories(*directory, error);
    if (error) {
        return fail(fmt::format("Failed to create app database directory: {}", error.message()));
    }
    return *directory / "vesk-tarn.db";
}

}  // namespace

void add_app_db_commands(command_registry::Registry& registry) {
    registry.add_async("app_db_prepare", [](Args args) -> boost::asio::awaitable<CommandResult> {
        TARN_CO_TRY(allow_newer, args.optional<bool>("allowNewerMigrationVersion"));
        TARN_CO_TRY(database, resolve_app_database_file(args.app().paths()));
        const bool allow = allow_newer.value_or(false);
        // Capturing by reference works because both variables live in the coroutine's frame, which
        // stays in place while the call is awaited. A missing allowNewerMigrationVersion counts as
        // false.
        auto result = co_await args.app().runtime().run_blocking(
            [&database, &allow] { return app_db_prepare(database, allow); });
        if (!result) {
            co_return fail(std::move(result.error()));
        }
        co_return json::write(*result);
    });
}

}  // namespace tarn::app_db
