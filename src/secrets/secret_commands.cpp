/*
 * Offers save, load and delete of a secret as coroutines and registers a command for each. A
 * command handler extracts its string arguments and awaits the coroutine. The coroutine checks
 * area and name, then passes a closure with the keychain call to run_secure_storage_operation,
 * together with the area's label. Results travel back the same way and end as JSON, or as an
 * error.
 */
#include "secrets/secret_commands.hpp"

#include "secrets/interface_secrets.hpp"
#include "platform/keychain/secure_storage.hpp"

namespace tarn::secret_commands {

namespace {

namespace asio = boost::asio;
using command_registry::Args;
using command_registry::CommandResult;
using interface_secrets::open_secret_entry;
using interface_secrets::secret_label;
using platform::keychain::run_secure_storage_operation;
using platform::runtime::Runtime;

}  // namespace

// The strings are taken by value because the coroutine may suspend, and references to a caller's
// temporaries could dangle by then. The runtime is held by reference and must outlive the call.
asio::awaitable<Status> secret_save(Runtime& runtime, std::string area, std::string name,
                                    std::string secret) {
    // Only the verdict is used and the entry is dropped. A bad area or blank name is thus refused
    // before any storage operation starts; save_secret opens the entry again for itself.
    TARN_CO_CHECK(open_secret_entry(area, name));
    const auto label = secret_label(area);
    // The closure owns its strings, so it does not depend on this coroutine's locals wherever it
    // runs.
    auto operation = [area, name = std::move(name), secret = std::move(secret)] {
        return interface_secrets::save_secret(area, name, secret);
    };
    co_return co_await run_secure_storage_operation(runtime, label, std::move(operation));
}

asio::awaitable<Result<std::optional<std::string>>> secret_load(Runtime& runtime, std::string area,
                                                                std::string name) {
    TARN_CO_CHECK(open_secret_entry(area, name));
    const auto label = secret_label(area);
    // Carries its own copies of area and name, as in secret_save, and yields an empty optional
    // when nothing is stored.
    auto operation = [area, name = std::move(name)] {
        return interface_secrets::load_secret(area, name);
    };
    co_return co_await run_secure_storage_operation(runtime, label, std::move(operation));
}

asio::awaitable<Status> secret_delete(Runtime& runtime, std::string area, std::string name) {
    TARN_CO_CHECK(open_secret_entry(area, name));
    const auto label = secret_label(area);
    // The area is copied and the name moved; neither is read from the parameters after this point.
    auto operation = [area, name = std::move(name)] {
        return interface_secrets::delete_secret(area, name);
    };
    co_return co_await run_secure_storage_operation(runtime, label, std::move(operation));
}

// The command names are the strings callers use. Arguments are read in order, so when several are
// missing the error is about the first.
void add_secret_commands(command_registry::Registry& registry) {
    registry.add_async("secret_save", [](Args args) -> asio::awaitable<CommandResult> {
        TARN_CO_TRY(area, args.required<std::string>("area"));
        TARN_CO_TRY(name, args.required<std::string>("name"));
        TARN_CO_TRY(secret, args.required<std::string>("secret"));
        TARN_CO_CHECK(co_await secret_save(args.app().runtime(), std::move(area), std::move(name),
                                           std::move(secret)));
        co_return Json(nullptr);
    });
    registry.add_async("secret_load", [](Args args) -> asio::awaitable<CommandResult> {
        TARN_CO_TRY(area, args.required<std::string>("area"));
        TARN_CO_TRY(name, args.required<std::string>("name"));
        TARN_CO_TRY(secret,
                    co_await secret_load(args.app().runtime(), std::move(area), std::move(name)));
        // Null stands for "nothing stored"; a stored empty string comes back as "" instead.
        co_return secret ? Json(std::move(*secret)) : Json(nullptr);
    });
    registry.add_async("secret_delete", [](Args args) -> asio::awaitable<CommandResult> {
        TARN_CO_TRY(area, args.required<std::string>("area"));
        TARN_CO_TRY(name, args.required<std::string>("name"));
        TARN_CO_CHECK(
            co_await secret_delete(args.app().runtime(), std::move(area), std::move(name)));
        co_return Json(nullptr);
    });
}

}  // namespace tarn::secret_commands
