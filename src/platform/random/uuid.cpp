/*
 * Formats 16 bytes from OpenSSL's generator as UUID text, and ends the process when the generator
 * fails.
 */
#include "platform/random/uuid.hpp"

#include <openssl/rand.h>

#include <array>
#include <cstdio>
#include <exception>

namespace tarn::platform::random {

std::string new_uuid_v4() {
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        std::fprintf(stderr, "no secure random source for identifiers\n");
        std::terminate();
    }
    // The high four bits of byte 6 become version 4 and the high two of byte 8 the variant: 0xab
    // turns into 0x4b, 0xff into 0xbf.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text += '-';
        }
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0x0f];
    }
    return text;
}

}  // namespace tarn::platform::random
