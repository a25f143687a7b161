#pragma once

#include <array>
#include <cstdint>
#include <memory>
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

// A minisign signature made with the key's id.
struct MinisignSignature {
    // "ED": over the file's BLAKE2b-512 hash; legacy "Ed": over the file itself.
    bool prehashed = false;
    std::array<std::uint8_t, 64> signature{};
    // Trusted only once verified, with the file.
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

// Reads a signature file (or base64 of it) made with the key's id.
Result<MinisignSignature> read_minisign_signature(std::string_view signature,
                                                  const MinisignPublicKey& key);

// Hashes a file as it arrives, for a prehashed signature, so that the file need not be held.
class MinisignHasher {
public:
    MinisignHasher();
    ~MinisignHasher();
    MinisignHasher(const MinisignHasher&) = delete;
    MinisignHasher& operator=(const MinisignHasher&) = delete;

    void add(std::string_view bytes);
    // Once the whole file was added: its signature, then the trusted comment's; a legacy
    // signature is refused.
    Status verify(const MinisignSignature& signature, const MinisignPublicKey& key);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Checks a minisign signature (the signature file, or base64 of it) over `message`: the key id
// must be the key's, the signature must verify (legacy "Ed" over the message, or "ED" over its
// BLAKE2b-512 hash), and so must the global signature over the trusted comment.
Status verify_minisign(std::string_view message, std::string_view signature,
                       const MinisignPublicKey& key);

} // namespace tarn::platform::extensions
