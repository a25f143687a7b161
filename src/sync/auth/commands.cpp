/*
 * Registers the three asynchronous commands through which the interface reaches the stored login
 * state. Each handler fetches the managed store, then awaits the matching coroutine, and an error
 * at either step ends the command.
 */
#include "sync/auth/commands.hpp"

#include "commands/command_names.hpp"
#include "sync/auth/auth_state.hpp"

namespace tarn::sync::auth {

namespace {

using boost::asio::awaitable;
using namespace commands::names;

} // namespace

void add_commands(commands::Registry& registry) {
    registry.add_async("sync_load_auth_state", [](Args args) -> awaitable<CommandResult> {
        TARN_CO_TRY(store, args.state<AuthStateStore>("store"));
        TARN_CO_TRY(state, co_await sync_load_auth_state(args.app().runtime(), std::move(store)));
        // Having no stored state is a successful answer, given as JSON null.
        co_return state ? json::write(*state) : Json(nullptr);
    });
    registry.add_async("sync_save_auth_state", [](Args args) -> awaitable<CommandResult> {
        TARN_CO_TRY(store, args.state<AuthStateStore>("store"));
        // The argument is read before the save is awaited, so a failure here leaves the stored
        // state untouched.
        TARN_CO_TRY(state, args.required<SyncAuthState>("state"));
        TARN_CO_CHECK(co_await sync_save_auth_state(args.app().runtime(), std::move(store),
                                                    std::move(state)));
        co_return Json(nullptr);
    });
    registry.add_async("sync_clear_auth_state", [](Args args) -> awaitable<CommandResult> {
        TARN_CO_TRY(store, args.state<AuthStateStore>("store"));
        TARN_CO_CHECK(co_await sync_clear_auth_state(args.app().runtime(), std::move(store)));
        co_return Json(nullptr);
    });
}

} // namespace tarn::sync::auth
