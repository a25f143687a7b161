/*
 * Checks the lengths first, because CRYPTO_memcmp reads expected.size() bytes from both sides.
 */
#include "platform/crypto/same_secret.hpp"

#include <openssl/crypto.h>

namespace tarn::platform::crypto {

bool same_secret(std::string_view presented, std::string_view expected) {
    return presented.size() == expected.size() &&
           CRYPTO_memcmp(presented.data(), expected.data(), expected.size()) == 0;
}

} // namespace tarn::platform::crypto
