#include "sync/auth/auth_state.hpp"

#include "platform/keychain/secure_storage.hpp"

namespace tarn::sync_auth_commands {

namespace {

namespace asio = boost::asio;
using command_registry::Args;
using command_registry::CommandResult;
using platform::keychain::run_secure_storage_operation;
using platform::runtime::Runtime;
using sync_secrets::AuthStateStore;
using sync_secrets::SyncAuthState;

}  // namespace

asio::awaitable<Result<std::optional<SyncAuthState>>>
sync_load_auth_state(Runtime& runtime, std::shared_ptr<AuthStateStore> store) {
    auto operation = [store = std::move(store)] { return store->load_auth_state(); };
    co_return co_await run_secure_storage_operation(runtime, kAuthStateLabel, std::move(operation));
}

asio::awaitable<Status>
sync_save_auth_state(Runtime& runtime, std::shared_ptr<AuthStateStore> store, SyncAuthState state) {
    auto operation = [store = std::move(store), state = std::move(state)] {
        return store->save_auth_state(state);
    };
    co_return co_await run_secure_storage_operation(runtime, kAuthStateLabel, std::move(operation));
}

asio::awaitable<Status> sync_clear_auth_state(Runtime& runtime,
                                              std::shared_ptr<AuthStateStore> store) {
    auto operation = [store = std::move(store)] { return store->delete_auth_state(); };
    co_return co_await run_secure_storage_operation(runtime, kAuthStateLabel, std::move(operation));
}

void add_sync_auth_commands(command_registry::Registry& registry) {
    registry.add_async("sync_load_auth_state", [](Args args) -> asio::awaitable<CommandResult> {
        auto store = sync_secrets::cache();
        TARN_CO_TRY(state, co_await sync_load_auth_state(args.app().runtime(), std::move(store)));
        co_return state ? json::write(*state) : Json(nullptr);
    });
    registry.add_async("sync_save_auth_state", [](Args args) -> asio::awaitable<CommandResult> {
        TARN_CO_TRY(state, args.required<SyncAuthState>("state"));
        auto store = sync_secrets::cache();
        TARN_CO_CHECK(co_await sync_save_auth_state(args.app().runtime(), std::move(store),
                                                    std::move(state)));
        co_return Json(nullptr);
    });
    registry.add_async("sync_clear_auth_state", [](Args args) -> asio::awaitable<CommandResult> {
        auto store = sync_secrets::cache();
        TARN_CO_CHECK(co_await sync_clear_auth_state(args.app().runtime(), std::move(store)));
        co_return Json(nullptr);
    });
}

}  // namespace tarn::sync_auth_commands
