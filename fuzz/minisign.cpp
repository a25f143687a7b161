// Minisign: any text read as a public key, and as a signature over a fixed message checked
// against a fixed key (the seed corpus holds valid signatures by that key).

#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/extensions/minisign.hpp"

namespace {

using tarn::platform::extensions::MinisignPublicKey;

constexpr std::string_view kMessage = "vesk-tarn update";

MinisignPublicKey fixed_key() {
    std::array<unsigned char, crypto_sign_SEEDBYTES> seed{};
    seed.fill(0x2a);
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret{};
    MinisignPublicKey key;
    key.key_id = {1, 2, 3, 4, 5, 6, 7, 8};
    crypto_sign_seed_keypair(key.key.data(), secret.data(), seed.data());
    return key;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarn::platform::extensions;
    static const MinisignPublicKey key = (sodium_init(), fixed_key());
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)read_minisign_public_key(text);
    (void)verify_minisign(kMessage, text, key);
    return 0;
}
