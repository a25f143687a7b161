/*
 * Wraps an OpenSSL digest context that is set up in the constructor, fed by update and closed by
 * finish_hex, which must come last. State is defined here so that OpenSSL's types stay out of the
 * header.
 */
#include "platform/crypto/digest.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>

namespace tarn::platform::crypto {

struct Digest::State {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~State() { EVP_MD_CTX_free(context); }
};

Digest::Digest(DigestAlgorithm algorithm) : state_(std::make_unique<State>()) {
    EVP_DigestInit_ex(state_->context,
                      algorithm == DigestAlgorithm::Sha1 ? EVP_sha1() : EVP_sha256(), nullptr);
}

// Defaulted here and not in the header, because unique_ptr needs the complete State to delete it.
Digest::~Digest() = default;
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;

void Digest::update(std::string_view bytes) {
    EVP_DigestUpdate(state_->context, bytes.data(), bytes.size());
}

std::string Digest::finish_hex() {
    static constexpr char kHex[] = "0123456789abcdef";
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    // Sets length to the bytes really produced, 20 for SHA-1 or 32 for SHA-256; the rest of the
    // array is unused.
    EVP_DigestFinal_ex(state_->context, digest.data(), &length);
    std::string text;
    text.reserve(std::size_t{length} * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: 0xaf becomes "af".
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0x0f];
    }
    return text;
}

bool is_lower_hex(std::string_view text, std::size_t digits) {
    return text.size() == digits && std::ranges::all_of(text, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

} // namespace tarn::platform::crypto
