/*
 * Keeps the login state as one JSON text in a keychain entry and mirrors it in a cache that is
 * unknown, known absent or holds a state. Loads answer from the cache if they can and otherwise
 * read, parse and fill it. Saves and deletes change the keychain first and the cache only once
 * that has worked. The mutex guards the cache alone and is not held during a keychain call.
 */
#include "sync/auth/sync_secrets.hpp"

#include <system_error>

#include <fmt/format.h>

#include "platform/json/strict_parse.hpp"
#include "platform/keychain/keychain.hpp"
#include "platform/try.hpp"
#include "product/identity.hpp"

namespace tarn::sync::auth {

namespace {

using platform::keychain::Entry;

Result<Entry> open_entry(const std::string& service) {
    auto entry = Entry::open(service, kAuthStateAccount);
    if (!entry) {
        return fail(fmt::format("Failed to open secure sync storage entry: {}", entry.error()));
    }
    return entry;
}

Result<SyncAuthState> parse_state(const std::string& text) {
    TARN_TRY(value, json::parse_bounded(text));
    return json::read<SyncAuthState>(value);
}

Result<std::string> serialize_state(const SyncAuthState& state) {
    try {
        // Strict: a value that is not valid UTF-8 is refused rather than silently altered.
        return json::write(state).dump();
    } catch (const Json::exception& error) {
        // The exception becomes a failed result, so a save stops before it opens the keychain
        // entry.
        return fail(error.what());
    }
}

}  // namespace

std::string auth_state_service() {
    return fmt::format("{}.sync", product::kProductId);
}

AuthStateStore::AuthStateStore(std::string service) : service_(std::move(service)) {}

Result<std::optional<SyncAuthState>> AuthStateStore::load_auth_state() {
    {
        // The lock ends with this block. Two loads that both find the cache unknown may therefore
        // both read the keychain.
        TARN_TRY(lock, lock_cache());
        if (std::holds_alternative<KnownAbsent>(cached_)) {
            return std::optional<SyncAuthState>{};
        }
        if (const auto* state = std::get_if<SyncAuthState>(&cached_)) {
            return std::optional<SyncAuthState>(*state);
        }
    }

    TARN_TRY(entry, open_entry(service_));
    auto secret = entry.get_password();
    if (!secret) {
        return fail(fmt::format("Failed to load sync auth state: {}", secret.error()));
    }
    if (!*secret) {
        // Absence is cached too, so the next load returns early instead of asking the keychain
        // again.
        TARN_CHECK(fill_cache_if_unknown(std::nullopt));
        return std::optional<SyncAuthState>{};
    }
    auto state = parse_state(**secret);
    if (!state) {
        return fail(fmt::format("Failed to parse stored sync auth state: {}", state.error()));
    }
    // Passes a copy, because the state itself is moved into the return value below.
    TARN_CHECK(fill_cache_if_unknown(*state));
    return std::optional<SyncAuthState>(std::move(*state));
}

Status AuthStateStore::save_auth_state(const SyncAuthState& state) {
    auto text = serialize_state(state);
    if (!text) {
        return fail(fmt::format("Failed to serialize sync auth state: {}", text.error()));
    }
    TARN_TRY(entry, open_entry(service_));
    if (auto stored = entry.set_password(*text); !stored) {
        return fail(fmt::format("Failed to save sync auth state: {}", stored.error()));
    }
    return set_cached_auth_state(state);
}

Status AuthStateStore::delete_auth_state() {
    TARN_TRY(entry, open_entry(service_));
    if (auto deleted = entry.delete_password(); !deleted) {
        return fail(fmt::format("Failed to delete sync auth state: {}", deleted.error()));
    }
    return set_cached_auth_state(std::nullopt);
}

Status AuthStateStore::set_cached_auth_state(std::optional<SyncAuthState> state) {
    TARN_TRY(lock, lock_cache());
    cached_ = known(std::move(state));
    return {};
}

Status AuthStateStore::fill_cache_if_unknown(std::optional<SyncAuthState> state) {
    TARN_TRY(lock, lock_cache());
    if (std::holds_alternative<Unknown>(cached_)) {
        cached_ = known(std::move(state));
    }
    return {};
}

// None maps to `KnownAbsent`, never to `Unknown`, so a cache that has been set once does not
// become unknown again.
AuthStateStore::Cached AuthStateStore::known(std::optional<SyncAuthState> state) {
    return state ? Cached(std::move(*state)) : Cached(KnownAbsent{});
}

Result<std::unique_lock<std::mutex>> AuthStateStore::lock_cache() {
    try {
        return std::unique_lock(mutex_);
    } catch (const std::system_error&) {
        return fail("Failed to lock sync auth state cache.");
    }
}

} // namespace tarn::sync::auth
