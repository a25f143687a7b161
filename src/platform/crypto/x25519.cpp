/*
 * Wraps libsodium's X25519 calls: a key is drawn at random, its public half derived, and a secret
 * agreed with a peer's public key. Each of these starts libsodium first, while wiping needs no
 * start.
 */
#include "platform/crypto/x25519.hpp"

#include <sodium.h>

#include <stdexcept>

namespace tarn::platform::crypto {

namespace {

void ensure_sodium() {
    static const int ready = sodium_init();
    if (ready < 0) {
        throw std::runtime_error("libsodium failed to start");
    }
}

// X25519Key is fixed at 32 bytes and its bare pointer goes to libsodium, so a different size there
// would overrun the array.
static_assert(crypto_scalarmult_BYTES == 32 && crypto_scalarmult_SCALARBYTES == 32);

} // namespace

X25519Key new_x25519_private_key() {
    ensure_sodium();
    X25519Key key{};
    randombytes_buf(key.data(), key.size());
    return key;
}

X25519Key x25519_public_key(const X25519Key& private_key) {
    ensure_sodium();
    X25519Key public_key{};
    crypto_scalarmult_base(public_key.data(), private_key.data());
    return public_key;
}

std::optional<X25519Key> x25519_shared_secret(const X25519Key& private_key,
                                              const X25519Key& peer_public_key) {
    ensure_sodium();
    X25519Key shared{};
    // libsodium refuses an all-zero result.
    if (crypto_scalarmult(shared.data(), private_key.data(), peer_public_key.data()) != 0) {
        return std::nullopt;
    }
    return shared;
}

void wipe(X25519Key& key) {
    sodium_memzero(key.data(), key.size());
}

} // namespace tarn::platform::crypto
