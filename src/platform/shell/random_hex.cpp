/*
 * Fills a buffer from OpenSSL's random generator and spells it out in hex, ending the process if
 * the generator fails.
 */
#include "platform/shell/random_hex.hpp"

#include <openssl/rand.h>

#include <cstdio>
#include <exception>
#include <vector>

#include <fmt/format.h>

namespace tarn::platform::shell {

std::string random_hex(std::size_t bytes) {
    std::vector<unsigned char> random(bytes);
    if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) {
        std::fprintf(stderr, "no secure random source\n");
        std::terminate();
    }
    std::string text;
    text.reserve(bytes * 2);
    for (unsigned char byte : random) {
        // Zero padding keeps the text at two digits per byte: 10 becomes "0a".
        text += fmt::format("{:02x}", byte);
    }
    return text;
}

} // namespace tarn::platform::shell
