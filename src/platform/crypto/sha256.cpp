#include "platform/crypto/sha256.hpp"

namespace tarn::platform::crypto {

std::string sha256_hex(std::string_view bytes) {
    Sha256 hash;
    hash.update(bytes);
    return hash.finish_hex();
}

bool is_sha256_hex(std::string_view text) {
    return is_lower_hex(text, 64);
}

} // namespace tarn::platform::crypto
