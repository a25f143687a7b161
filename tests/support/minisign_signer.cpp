/*
 * Builds minisign key and signature files as text from an Ed25519 pair derived from a seed. A
 * signer is made from a given or random seed, and its constructor derives both key halves, which
 * the other methods then only read. Binary fields are joined as byte strings and encoded in one
 * go.
 */
#include "minisign_signer.hpp"

#include <sodium.h>

#include <stdexcept>

#include <fmt/format.h>

namespace tarn::testing {

namespace {

// The application's update key: seed and key id of the pair whose public half is the
// "pubkey" setting in src/app/context.cpp.
constexpr MinisignSigner::Seed kApplicationSeed = {
    0xff, 0xae, 0x9f, 0xea, 0xd5, 0xe5, 0x03, 0xe5, 0x9e, 0x53, 0x42, 0xad, 0x8d, 0x09, 0xe5, 0xfa,
    0x4d, 0x9a, 0x16, 0x37, 0x7d, 0xc9, 0x66, 0x93, 0xbe, 0xc0, 0x38, 0x04, 0x05, 0xa5, 0xd4, 0xab};
constexpr MinisignSigner::KeyId kApplicationKeyId = {0x3d, 0x65, 0x74, 0x77,
                                                     0xf0, 0x2e, 0xf9, 0xf2};

// Prints the bytes from last to first, as a little-endian number: 01 02 03 04 05 06 07 08 becomes
// "0807060504030201".
std::string key_id_text(const MinisignSigner::KeyId& key_id) {
    std::string text;
    for (auto byte = key_id.rbegin(); byte != key_id.rend(); ++byte) {
        text += fmt::format("{:02X}", *byte);
    }
    return text;
}

std::string as_text(const std::uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

} // namespace

std::string base64(std::string_view bytes) {
    // The length from libsodium counts the terminating NUL: 3 bytes need 5, cut back to 4
    // characters below.
    std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(),
                      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1); // the terminating NUL
    return text;
}

MinisignSigner::MinisignSigner(const Seed& seed, const KeyId& key_id)
    : seed_(seed), key_id_(key_id) {
    // A repeated sodium_init returns 1, so only a negative result is a failure.
    if (sodium_init() < 0) {
        throw std::runtime_error("libsodium could not start");
    }
    crypto_sign_seed_keypair(public_key_.data(), secret_key_.data(), seed_.data());
}

MinisignSigner MinisignSigner::generate() {
    // Needed here as well, because the random bytes are drawn before the constructor runs.
    if (sodium_init() < 0) {
        throw std::runtime_error("libsodium could not start");
    }
    Seed seed;
    KeyId key_id;
    randombytes_buf(seed.data(), seed.size());
    randombytes_buf(key_id.data(), key_id.size());
    return MinisignSigner(seed, key_id);
}

MinisignSigner MinisignSigner::application_key() {
    return MinisignSigner(kApplicationSeed, kApplicationKeyId);
}

std::string MinisignSigner::public_key_file() const {
    // 2 + 8 + 32 = 42 bytes, which encode to 56 characters without padding. The tag stays "Ed"
    // whichever kind of signature the key makes.
    const std::string line =
        "Ed" + as_text(key_id_.data(), key_id_.size()) + as_text(public_key_.data(), 32);
    return fmt::format("untrusted comment: minisign public key {}\n{}\n", key_id_text(key_id_),
                       base64(line));
}

std::string MinisignSigner::public_key_setting() const {
    // Encodes the whole file, comment line included, so the key line is Base64 inside Base64: 56 +
    // 57 = 113 bytes give 152 characters.
    return base64(public_key_file());
}

std::string MinisignSigner::sign(std::string_view message, bool prehashed,
                                 std::string_view trusted_comment) const {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    const auto* signed_bytes = reinterpret_cast<const std::uint8_t*>(message.data());
    std::size_t signed_length = message.size();
    // When prehashed, the 64-byte digest takes the message's place as the signed input.
    if (prehashed) {
        crypto_generichash(digest.data(), digest.size(), signed_bytes, signed_length, nullptr, 0);
        signed_bytes = digest.data();
        signed_length = digest.size();
    }
    std::array<std::uint8_t, crypto_sign_BYTES> signature{};
    crypto_sign_detached(signature.data(), nullptr, signed_bytes, signed_length,
                         secret_key_.data());

    // The second signature covers the first one followed by the trusted comment, so neither can be
    // swapped without breaking it. The comment has to be a single line, since it fills the third
    // line of the file.
    std::string global_message = as_text(signature.data(), signature.size());
    global_message += trusted_comment;
    std::array<std::uint8_t, crypto_sign_BYTES> global{};
    crypto_sign_detached(global.data(), nullptr,
                         reinterpret_cast<const std::uint8_t*>(global_message.data()),
                         global_message.size(), secret_key_.data());

    // The tag tells a verifier whether to hash the message first. The line holds 2 + 8 + 64 = 74
    // bytes.
    const std::string line = (prehashed ? "ED" : "Ed") + as_text(key_id_.data(), key_id_.size()) +
                             as_text(signature.data(), signature.size());
    return fmt::format("untrusted comment: signature from minisign secret key\n{}\n"
                       "trusted comment: {}\n{}\n",
                       base64(line), trusted_comment,
                       base64(as_text(global.data(), global.size())));
}

} // namespace tarn::testing
