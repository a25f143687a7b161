#pragma once

#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "platform/result.hpp"
#include "platform/runtime/runtime.hpp"
#include "sync/auth/sync_secrets.hpp"

// The interface's load, save and clear of the sync login state. Each keychain call runs on the
// blocking pool under the secure-storage time limit.
namespace tarn::sync::auth {

inline constexpr const char* kAuthStateLabel = "sync auth state";

boost::asio::awaitable<Result<std::optional<sync::auth::SyncAuthState>>>
sync_load_auth_state(platform::runtime::Runtime& runtime,
                     std::shared_ptr<sync::auth::AuthStateStore> store);
boost::asio::awaitable<Status>
sync_save_auth_state(platform::runtime::Runtime& runtime,
                     std::shared_ptr<sync::auth::AuthStateStore> store,
                     sync::auth::SyncAuthState state);
boost::asio::awaitable<Status>
sync_clear_auth_state(platform::runtime::Runtime& runtime,
                      std::shared_ptr<sync::auth::AuthStateStore> store);

} // namespace tarn::sync::auth
