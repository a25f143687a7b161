#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace tarn::platform::extensions {

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{}; // Ed25519
};

// The key id as minisign prints it: 16 upper-case hex digits.
std::string minisign_key_id_text(const std::array<std::uint8_t, 8>& key_id);

// Reads a minisign public key given as base64 of the key file (the updater setting), as the
// key file itself ("untrusted comment: …" then the key line), or as the bare key line.
Result<MinisignPublicKey> read_minisign_public_key(std::string_view text);

// Checks a minisign signature (the signature file, or base64 of it) over `message`: the key id
// must be the key's, the signature must verify (legacy "Ed" over the message, or "ED" over its
// BLAKE2b-512 hash), and so must the global signature over the trusted comment.
Status verify_minisign(std::string_view message, std::string_view signature,
                       const MinisignPublicKey& key);

} // namespace tarn::platform::extensions
