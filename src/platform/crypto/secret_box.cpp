/*
 * Seals and opens byte strings with libsodium, keeping the random nonce at the front of the sealed
 * data so that a reader needs just the key and the context. Both directions start libsodium, check
 * the key's length, then work on one buffer laid out as nonce, cipher text, tag. No state is kept
 * between calls.
 */
#include "platform/crypto/secret_box.hpp"

#include <sodium.h>

#include <stdexcept>

namespace tarn::platform::crypto {

namespace {

constexpr std::size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
static_assert(kSecretBoxKeyBytes == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);

void ensure_sodium() {
    // The static runs sodium_init once, even with several threads arriving together. A failure is
    // remembered too, so later calls throw again.
    static const int ready = sodium_init();
    if (ready < 0) {
        throw std::runtime_error("libsodium failed to start");
    }
}

const unsigned char* bytes_of(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

Status check_key(std::string_view key) {
    if (key.size() != kSecretBoxKeyBytes) {
        return fail("the key is not 32 bytes");
    }
    return {};
}

} // namespace

std::string new_secret_box_key() {
    ensure_sodium();
    std::string key(kSecretBoxKeyBytes, '\0');
    crypto_aead_xchacha20poly1305_ietf_keygen(reinterpret_cast<unsigned char*>(key.data()));
    return key;
}

Result<std::vector<std::uint8_t>> seal_secret_box(std::span<const std::uint8_t> plain,
                                                  std::string_view key, std::string_view context) {
    ensure_sodium();
    if (auto checked = check_key(key); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    // Sized for the whole layout up front: 100 plain bytes take 24 + 100 + 16 = 140.
    std::vector<std::uint8_t> sealed(kNonceBytes + plain.size() + kTagBytes);
    randombytes_buf(sealed.data(), kNonceBytes);
    unsigned long long written = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(sealed.data() + kNonceBytes, &written, plain.data(),
                                               plain.size(), bytes_of(context), context.size(),
                                               nullptr, sealed.data(), bytes_of(key));
    sealed.resize(kNonceBytes + written);
    return sealed;
}

Result<std::vector<std::uint8_t>> open_secret_box(std::span<const std::uint8_t> sealed,
                                                  std::string_view key, std::string_view context) {
    ensure_sodium();
    if (auto checked = check_key(key); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    // An empty plain text still seals to 40 bytes, so 39 is refused here. Without this check the
    // unsigned subtraction below would wrap around to a huge size.
    if (sealed.size() < kNonceBytes + kTagBytes) {
        return fail("the sealed data is too short");
    }
    std::vector<std::uint8_t> plain(sealed.size() - kNonceBytes - kTagBytes);
    unsigned long long read = 0;
    // The length passed covers cipher text and tag. A wrong key, another context and altered bytes
    // all end in the same failure.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            plain.data(), &read, nullptr, sealed.data() + kNonceBytes, sealed.size() - kNonceBytes,
            bytes_of(context), context.size(), sealed.data(), bytes_of(key)) != 0) {
        return fail("the sealed data does not open with this key");
    }
    plain.resize(read);
    return plain;
}

} // namespace tarn::platform::crypto
