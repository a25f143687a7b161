#include "platform/crypto/sha256.hpp"

#include <openssl/sha.h>

#include <array>

namespace tarn::platform::crypto {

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

bool is_sha256_hex(std::string_view text) {
    return is_lower_hex(text, 64);
}

} // namespace tarn::platform::crypto
