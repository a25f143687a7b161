/*
 * Exposes the shared ContextSaverManager as two async commands. Each handler takes the manager
 * from the app state, runs the blocking call through run_blocking and turns the result into a
 * command result.
 */
#include "context_saver/commands.hpp"

#include "commands/command_names.hpp"
#include "context_saver/manager.hpp"
#include "context_saver/progress.hpp"

namespace tarn::context_saver {

namespace {

using boost::asio::awaitable;
using namespace commands::names;

awaitable<CommandResult> install_or_update(Args args) {
    TARN_CO_TRY(manager, args.state<ContextSaverManager>("contextSaver"));
    const http::ProgressSink progress = progress_events(args.app());
    // The lambda borrows locals of this coroutine, which stay alive in its frame while co_await is
    // suspended.
    auto result = co_await args.app().runtime().run_blocking(
        [&manager, &progress] { return manager->install_or_update(progress); });
    co_return to_command_result(std::move(result));
}

awaitable<CommandResult> get_status(Args args) {
    TARN_CO_TRY(manager, args.state<ContextSaverManager>("contextSaver"));
    TARN_CO_TRY(refresh_latest, args.optional<bool>("refreshLatest"));
    // A call without the argument skips the network lookup.
    const bool refresh = refresh_latest.value_or(false);
    auto status = co_await args.app().runtime().run_blocking(
        [&manager, &refresh] { return manager->get_status(refresh); });
    // get_status returns a plain status, so it is wrapped in a Result for to_command_result.
    co_return to_command_result(Result<ContextSaverStatus>(std::move(status)));
}

} // namespace

void add_commands(commands::Registry& registry) {
    registry.add_async("context_saver_install_or_update", install_or_update);
    registry.add_async("context_saver_get_status", get_status);
}

} // namespace tarn::context_saver
