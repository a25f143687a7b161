/*
 * Computes SHA-256 through OpenSSL, either in one call or piece by piece through an EVP context.
 * The one-shot hexadecimal form runs on the incremental class, so both give the same text for the
 * same bytes.
 */
#include "platform/crypto/sha256.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>

namespace tarn::platform::crypto {

namespace {

std::string hex(const std::array<unsigned char, SHA256_DIGEST_LENGTH>& digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    for (const unsigned char byte : digest) {
        // High half first: the byte 0xaf becomes "af", and 0x05 keeps its leading zero as "05".
        text += kHex[byte >> 4];
        text += kHex[byte & 0x0f];
    }
    return text;
}

} // namespace

std::string sha256_hex(std::string_view bytes) {
    Sha256 hash;
    hash.update(bytes);
    return hash.finish_hex();
}

std::string sha256_digest(std::string_view bytes) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
    return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

// Owns the OpenSSL context, so destroying the state frees it.
struct Sha256::State {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr);
}

// Defined here, where State is complete, because unique_ptr needs the full type to delete it.
Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
    EVP_DigestUpdate(state_->context, bytes.data(), bytes.size());
}

std::string Sha256::finish_hex() {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    // This finalises the context, which takes no more data without a new init.
    EVP_DigestFinal_ex(state_->context, digest.data(), nullptr);
    return hex(digest);
}

bool is_sha256_hex(std::string_view text) {
    return text.size() == 64 && std::ranges::all_of(text, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

} // namespace tarn::platform::crypto
