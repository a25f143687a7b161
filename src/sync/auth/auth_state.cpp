/*
 * Turns the blocking calls of an `AuthStateStore` into coroutines. Each function packs one store
 * call into a closure and awaits `run_secure_storage_operation` with the runtime, the shared label
 * and that closure. The closure holds its own `shared_ptr`, so the store stays alive as long as
 * the closure does.
 */
#include "sync/auth/auth_state.hpp"

#include "platform/keychain/secure_storage.hpp"

namespace tarn::sync::auth {

namespace {

namespace asio = boost::asio;
using platform::keychain::run_secure_storage_operation;
using platform::runtime::Runtime;

}  // namespace

asio::awaitable<Result<std::optional<SyncAuthState>>>
sync_load_auth_state(Runtime& runtime, std::shared_ptr<AuthStateStore> store) {
    auto operation = [store = std::move(store)] { return store->load_auth_state(); };
    co_return co_await run_secure_storage_operation(runtime, kAuthStateLabel, std::move(operation));
}

asio::awaitable<Status>
sync_save_auth_state(Runtime& runtime, std::shared_ptr<AuthStateStore> store, SyncAuthState state) {
    // The state is moved into the closure, which therefore holds no reference to this coroutine's
    // parameters.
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

} // namespace tarn::sync::auth
