/*
 * Decodes base64 keys and signatures of an exact size and checks detached Ed25519 signatures with
 * libsodium. The decoders return raw bytes in a std::string, which is the form
 * verify_ed25519_signature expects, so base64 text must go through them first.
 */
#include "skills/extension_trust/ed25519.hpp"

#include <sodium.h>

#include <cstddef>

#include "platform/encoding/base64.hpp"

namespace tarn::skills::extension_trust {

namespace {

TrustResult<std::string> decode_exact(std::string_view text, std::size_t length,
                                      std::string_view code, std::string_view path,
                                      std::string_view message) {
    auto bytes = platform::encoding::decode_base64_strict(text);
    // Bad base64 and a wrong length give the same issue. A public key must decode to 32 bytes, so
    // text that decodes to 31 is refused.
    if (!bytes || bytes->size() != length) {
        return std::unexpected(issue(code, path, message));
    }
    return std::move(*bytes);
}

} // namespace

TrustResult<std::string> decode_ed25519_public_key(std::string_view text, std::string_view code,
                                                   std::string_view path,
                                                   std::string_view message) {
    return decode_exact(text, crypto_sign_PUBLICKEYBYTES, code, path, message);
}

TrustResult<std::string> decode_ed25519_signature_with_message(std::string_view text,
                                                               std::string_view code,
                                                               std::string_view path,
                                                               std::string_view message) {
    return decode_exact(text, crypto_sign_BYTES, code, path, message);
}

bool verify_ed25519_signature(std::string_view signature, std::string_view message,
                              std::string_view public_key) {
    // Runs once, on the first call, even with several threads. sodium_init returns 1 when the
    // library was already initialised, so only a negative value is a failure.
    static const int ready = sodium_init();
    // libsodium gets bare pointers for the key and signature and reads fixed lengths from them, so
    // the sizes must be checked first.
    if (ready < 0 || signature.size() != crypto_sign_BYTES ||
        public_key.size() != crypto_sign_PUBLICKEYBYTES) {
        return false;
    }
    return crypto_sign_verify_detached(
               reinterpret_cast<const unsigned char*>(signature.data()),
               reinterpret_cast<const unsigned char*>(message.data()), message.size(),
               reinterpret_cast<const unsigned char*>(public_key.data())) == 0;
}

} // namespace tarn::skills::extension_trust
