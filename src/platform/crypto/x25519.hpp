#pragma once

#include <array>
#include <cstdint>
#include <optional>

// X25519 key agreement (RFC 7748) on 32-byte keys. Private keys are kept as drawn; clamping
// happens when they are used.
namespace tarn::platform::crypto {

using X25519Key = std::array<std::uint8_t, 32>;

// 32 bytes from the system's secure random source.
X25519Key new_x25519_private_key();

// The product of the private key and the base point.
X25519Key x25519_public_key(const X25519Key& private_key);

// The agreement of a private key with a peer's public key; none when it is all zeros (the peer's
// key is of small order).
std::optional<X25519Key> x25519_shared_secret(const X25519Key& private_key,
                                              const X25519Key& peer_public_key);

// Overwrites the key with zeros where the compiler cannot leave the write out.
void wipe(X25519Key& key);

} // namespace tarn::platform::crypto
