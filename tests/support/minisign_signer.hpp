#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarn::testing {

// Minisign keys and signatures for tests, made with libsodium (Ed25519).
class MinisignSigner {
public:
    using Seed = std::array<std::uint8_t, 32>;
    using KeyId = std::array<std::uint8_t, 8>;

    MinisignSigner(const Seed& seed, const KeyId& key_id);

    // A fresh random key; also how the application's update key was made.
    static MinisignSigner generate();
    // The key whose public half is the application's configured update key. Its secret exists
    // only here, in the tests.
    static MinisignSigner application_key();

    // "untrusted comment: minisign public key <ID>\n<base64 key line>\n"
    std::string public_key_file() const;
    // Base64 of the key file: the form of the updater's "pubkey" setting (152 characters).
    std::string public_key_setting() const;
    // A signature file over `message`: prehashed ("ED", BLAKE2b-512) or legacy ("Ed").
    std::string
    sign(std::string_view message, bool prehashed = true,
         std::string_view trusted_comment = "timestamp:1700000000\tfile:vesk-tarn") const;

    const Seed& seed() const { return seed_; }
    const KeyId& key_id() const { return key_id_; }

private:
    Seed seed_;
    KeyId key_id_;
    std::array<std::uint8_t, 32> public_key_{};
    std::array<std::uint8_t, 64> secret_key_{};
};

// Base64 (standard alphabet, padded).
std::string base64(std::string_view bytes);

} // namespace tarn::testing
