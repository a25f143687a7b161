/*
 * Checks HKDF-SHA256 and X25519 against published vectors, which are kept as hex text and turned
 * into bytes or keys by the two helpers.
 */
#include <string>

#include <gtest/gtest.h>

#include "platform/crypto/hkdf.hpp"
#include "platform/crypto/x25519.hpp"

namespace tarn::platform::crypto {
namespace {

std::string from_hex(std::string_view hex) {
    std::string bytes;
    // Takes two digits at a time, so "0b0c" gives the bytes 0x0b and 0x0c; a last digit without a
    // partner is dropped.
    for (std::size_t at = 0; at + 1 < hex.size(); at += 2) {
        bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(at, 2)), nullptr, 16)));
    }
    return bytes;
}

X25519Key key_from_hex(std::string_view hex) {
    const std::string bytes = from_hex(hex);
    X25519Key key{};
    // The copy has no bound of its own, so the text must not hold more bytes than the key; a
    // shorter one leaves zeros at the end.
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

TEST(Hkdf, MatchesTheFirstPublishedCase) {
    // 42 bytes is more than one 32-byte SHA-256 block, so the expansion has to run a second round.
    const std::string okm =
        hkdf_sha256(std::string(22, '\x0b'), from_hex("000102030405060708090a0b0c"),
                    from_hex("f0f1f2f3f4f5f6f7f8f9"), 42);
    EXPECT_EQ(okm, from_hex("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf"
                            "34007208d5b887185865"));
}

TEST(X25519, AgreesLikeThePublishedExchange) {
    const X25519Key alice =
        key_from_hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    const X25519Key bob =
        key_from_hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
    EXPECT_EQ(x25519_public_key(alice),
              key_from_hex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"));
    const auto shared = x25519_shared_secret(alice, x25519_public_key(bob));
    ASSERT_TRUE(shared);
    EXPECT_EQ(*shared,
              key_from_hex("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742"));
    EXPECT_FALSE(x25519_shared_secret(alice, X25519Key{}));
    X25519Key wiped = alice;
    wipe(wiped);
    EXPECT_EQ(wiped, X25519Key{});
}

} // namespace
} // namespace tarn::platform::crypto
