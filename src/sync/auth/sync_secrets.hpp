#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "platform/json/record.hpp"
#include "platform/result.hpp"

// The sync login state, kept for the interface in one desktop keychain entry and fronted by a
// cache (the application's managed `AuthStateStore`) so repeated loads do not reach the
// keychain. The values are opaque and are never logged.
namespace tarn::sync::auth {

struct SyncAuthState {
    std::optional<std::string> session_token;
    std::optional<std::string> user_id;
    std::optional<std::string> user_email;
    std::optional<std::string> user_name;
    std::optional<std::string> device_id;
    std::optional<std::string> device_name;
    std::optional<std::string> device_public_key;
    std::optional<std::string> device_private_key;
    std::optional<std::string> remote_encryption_public_key;
    std::optional<std::string> remote_encryption_private_key;
    std::optional<std::string> root_key;
    std::optional<std::string> recovery_key;
    std::optional<std::string> root_key_fingerprint;

    bool operator==(const SyncAuthState&) const = default;
};

inline constexpr const char* kAuthStateAccount = "auth_state";

// The product id followed by ".sync".
std::string auth_state_service();

// The keychain entry of the login state together with what this process knows of it.
class AuthStateStore {
public:
    explicit AuthStateStore(std::string service = auth_state_service());

    // The stored state, none when there is none; reads the keychain only while nothing is known.
    Result<std::optional<SyncAuthState>> load_auth_state();
    Status save_auth_state(const SyncAuthState& state);
    // Removing an entry that does not exist succeeds.
    Status delete_auth_state();
    // Replaces the cached value whole: a state, or none for "known absent".
    Status set_cached_auth_state(std::optional<SyncAuthState> state);

private:
    struct Unknown {};
    struct KnownAbsent {};
    using Cached = std::variant<Unknown, KnownAbsent, SyncAuthState>;

    static Cached known(std::optional<SyncAuthState> state);
    Result<std::unique_lock<std::mutex>> lock_cache();
    // A load stores what it read only while the cache is still unknown, so it never overwrites
    // the newer value of a save or delete that finished meanwhile.
    Status fill_cache_if_unknown(std::optional<SyncAuthState> state);

    std::string service_;
    std::mutex mutex_;
    Cached cached_ = Unknown{};
};

} // namespace tarn::sync::auth

template <> struct tarn::json::RecordFields<tarn::sync::auth::SyncAuthState> {
    using S = tarn::sync::auth::SyncAuthState;
    static constexpr auto list =
        std::make_tuple(field("sessionToken", &S::session_token), field("userId", &S::user_id),
                        field("userEmail", &S::user_email), field("userName", &S::user_name),
                        field("deviceId", &S::device_id), field("deviceName", &S::device_name),
                        field("devicePublicKey", &S::device_public_key),
                        field("devicePrivateKey", &S::device_private_key),
                        field("remoteEncryptionPublicKey", &S::remote_encryption_public_key),
                        field("remoteEncryptionPrivateKey", &S::remote_encryption_private_key),
                        field("rootKey", &S::root_key), field("recoveryKey", &S::recovery_key),
                        field("rootKeyFingerprint", &S::root_key_fingerprint));
};
