#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/crypto/x25519.hpp"
#include "platform/json/json.hpp"
#include "platform/result.hpp"
#include "remote/relay/protocol.hpp"
#include "remote/relay/types.hpp"

// The end-to-end scheme between the desktop and a phone: a hello/ready handshake of identity and
// ephemeral X25519 keys, four agreements through HKDF-SHA256 to a session key, and inner
// envelopes sealed with XChaCha20-Poly1305 under it, bound to the session id and sequence number.
namespace tarn::remote::relay {

inline constexpr std::string_view kRemoteAlgorithm = "X25519-4DH-HKDF-SHA256-XCHACHA20-POLY1305";
// The two fixed labels of the derivation; the phone uses the same.
inline constexpr std::string_view kSaltLabel = "vesktarn-remote-salt-v1";
inline constexpr std::string_view kInfoLabel = "vesktarn-remote-payload-v1";
static_assert(kSaltLabel.size() == 23 && kInfoLabel.size() == 26);

struct SecureHelloPayload {
    std::string session_id;
    std::string public_key;
    std::string ephemeral_public_key;
};

struct SecureBoxPayload {
    std::string session_id;
    std::string nonce;
    std::string ciphertext;
    std::uint64_t seq = 0;
};

RemoteEncryptionKeypair generate_keypair();

// Non-empty, no surrounding white space, strict unpadded base64url of 32 bytes, not all zero.
bool is_remote_encryption_public_key(std::string_view text);

Result<platform::crypto::X25519Key> decode_private_key(std::string_view text);
Result<platform::crypto::X25519Key> shared_secret(const platform::crypto::X25519Key& private_key,
                                                  std::string_view peer_public_key);

// The member's text when it is a non-empty string; else "Missing '<key>'.".
Result<std::string> required_string(const Json& payload, std::string_view key);

Result<SecureHelloPayload> parse_secure_hello_payload(const Json& payload);
Result<SecureBoxPayload> parse_secure_box_payload(const Json& payload);

Result<SessionKey> derive_desktop_session_key(const RemoteEncryptionKeypair& identity,
                                              const RemoteEncryptionKeypair& ephemeral,
                                              const SecureHelloPayload& hello);

// The payload of a "secure.box" holding `inner`.
Result<Json> encrypt_remote_envelope(const SessionKey& key, std::string_view session_id,
                                     std::uint64_t seq, const RemoteEnvelope& inner);
Result<RemoteEnvelope> decrypt_remote_envelope(const SessionKey& key, const SecureBoxPayload& box);

} // namespace tarn::remote::relay
