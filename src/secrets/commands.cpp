/*
 * Registers three async commands that bridge JSON arguments to the secret coroutines. Each handler
 * reads its required string arguments, awaits the matching operation on the app's runtime and
 * turns the outcome into JSON. A failed argument or operation ends the handler with that error.
 */
#include "secrets/commands.hpp"

#include "commands/command_names.hpp"
#include "secrets/secret_operations.hpp"

namespace tarn::secrets {

namespace {

using boost::asio::awaitable;
using namespace commands::names;

} // namespace

void add_commands(commands::Registry& registry) {
    registry.add_async("secret_save", [](Args args) -> awaitable<CommandResult> {
        TARN_CO_TRY(area, args.required<std::string>("area"));
        TARN_CO_TRY(name, args.required<std::string>("name"));
        TARN_CO_TRY(secret, args.required<std::string>("secret"));
        // The strings are moved into the coroutine's by-value parameters, which keep them alive
        // while it is suspended.
        TARN_CO_CHECK(co_await secret_save(args.app().runtime(), std::move(area), std::move(name),
                                           std::move(secret)));
        co_return Json(nullptr);
    });
    registry.add_async("secret_load", [](Args args) -> awaitable<CommandResult> {
        TARN_CO_TRY(area, args.required<std::string>("area"));
        TARN_CO_TRY(name, args.required<std::string>("name"));
        TARN_CO_TRY(secret,
                    co_await secret_load(args.app().runtime(), std::move(area), std::move(name)));
        // A secret that is not stored is a successful answer of null, so the caller can tell it
        // from a keychain failure.
        co_return secret ? Json(std::move(*secret)) : Json(nullptr);
    });
    registry.add_async("secret_delete", [](Args args) -> awaitable<CommandResult> {
        TARN_CO_TRY(area, args.required<std::string>("area"));
        TARN_CO_TRY(name, args.required<std::string>("name"));
        TARN_CO_CHECK(
            co_await secret_delete(args.app().runtime(), std::move(area), std::move(name)));
        co_return Json(nullptr);
    });
}

} // namespace tarn::secrets
