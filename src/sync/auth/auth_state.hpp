#pragma once

#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "app/commands/registry.hpp"
#include "platform/runtime/runtime.hpp"
#include "sync/auth/sync_secrets.hpp"

// The interface's load, save and clear of the sync login state. Each keychain call runs on the
// blocking pool under the secure-storage time limit.
namespace tarn::sync_auth_commands {

inline constexpr const char* kAuthStateLabel = "sync auth state";

boost::asio::awaitable<Result<std::optional<sync_secrets::SyncAuthState>>>
sync_load_auth_state(platform::runtime::Runtime& runtime,
                     std::shared_ptr<sync_secrets::AuthStateStore> store);
boost::asio::awaitable<Status>
sync_save_auth_state(platform::runtime::Runtime& runtime,
                     std::shared_ptr<sync_secrets::AuthStateStore> store,
                     sync_secrets::SyncAuthState state);
boost::asio::awaitable<Status>
sync_clear_auth_state(platform::runtime::Runtime& runtime,
                      std::shared_ptr<sync_secrets::AuthStateStore> store);

// sync_load_auth_state, sync_save_auth_state and sync_clear_auth_state on the process-wide store.
void add_sync_auth_commands(command_registry::Registry& registry);

}  // namespace tarn::sync_auth_commands
