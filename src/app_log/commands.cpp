/*
 * Binds the interface's log commands to the functions that do the work. Each handler fetches the
 * shared log state, decodes its arguments where it has some, and answers with JSON; a failure in
 * any of these steps becomes the command's error.
 */
#include "app_log/commands.hpp"

#include "app_log/app_log.hpp"
#include "commands/command_names.hpp"

#include <vector>

// Stands outside the namespace and so names the type in full. The listed names are the struct's
// fields, so a field added there must be added here to be carried over.
TARN_JSON_RECORD(tarn::app_log::FrontendAppLogEntry, level, target, event, message, context);

namespace tarn::app_log {

namespace {

using boost::asio::awaitable;
using namespace commands::names;

} // namespace

void add_commands(commands::Registry& registry) {
    registry.add_async("app_get_log_path", [](Args args) -> awaitable<CommandResult> {
        TARN_CO_TRY(state, args.state<AppLogState>("state"));
        co_return Json(app_get_log_path(*state));
    });
    registry.add_async("app_log_event", [](Args args) -> awaitable<CommandResult> {
        TARN_CO_TRY(state, args.state<AppLogState>("state"));
        TARN_CO_TRY(entry, args.required<FrontendAppLogEntry>("entry"));
        // A failed write ends the command with its error; null is the answer only on success.
        TARN_CO_CHECK(app_log_event(*state, entry));
        co_return Json(nullptr);
    });
    registry.add_async("app_log_events", [](Args args) -> awaitable<CommandResult> {
        TARN_CO_TRY(state, args.state<AppLogState>("state"));
        TARN_CO_TRY(entries, args.required<std::vector<FrontendAppLogEntry>>("entries"));
        TARN_CO_CHECK(app_log_events(*state, entries));
        co_return Json(nullptr);
    });
}

} // namespace tarn::app_log
