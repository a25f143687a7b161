/*
 * Seals bytes under a 32-byte key and a context string and opens them again, then checks that a
 * change to the key, the context or the sealed bytes gives an error. Errors are compared as exact
 * text, so the tests also tell a wrong key size, data that is too short and a failed opening
 * apart.
 */
#include "platform/crypto/secret_box.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tarn::platform::crypto {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

bool contains(const Bytes& haystack, const Bytes& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
           haystack.end();
}

TEST(SecretBox, OpensWhatItSealedAndHidesThePlainBytes) {
    const std::string key = new_secret_box_key();
    ASSERT_EQ(key.size(), 32U);
    EXPECT_NE(new_secret_box_key(), key);
    const Bytes plain = bytes("identity key pair: 0123456789abcdef");
    for (const Bytes& data : {plain, Bytes{}}) {
        auto sealed = seal_secret_box(data, key, "channel-a");
        ASSERT_TRUE(sealed) << sealed.error();
        // Sealing adds 40 bytes, so the empty input gives exactly 40.
        EXPECT_EQ(sealed->size(), data.size() + 24 + 16);
        EXPECT_EQ(open_secret_box(*sealed, key, "channel-a"), Result<Bytes>(data));
    }
    auto first = seal_secret_box(plain, key, "channel-a");
    auto second = seal_secret_box(plain, key, "channel-a");
    // Data, key and context are the same, so sealing must not be a fixed function of its inputs.
    EXPECT_NE(*first, *second);
    EXPECT_FALSE(contains(*first, bytes("0123456789abcdef")));
}

TEST(SecretBox, RefusesEveryChangeOfKeyContextOrSealedByte) {
    const std::string key = new_secret_box_key();
    const Bytes sealed = *seal_secret_box(bytes("secret session"), key, "channel-a");
    const std::string refused = "the sealed data does not open with this key";
    EXPECT_EQ(open_secret_box(sealed, new_secret_box_key(), "channel-a").error(), refused);
    EXPECT_EQ(open_secret_box(sealed, key, "channel-b").error(), refused);
    // "secret session" is 14 bytes and seals to 54, so the flipped bytes are 0, 23, 24, 27 and 53.
    for (const std::size_t at :
         {std::size_t{0}, std::size_t{23}, std::size_t{24}, sealed.size() / 2, sealed.size() - 1}) {
        Bytes tampered = sealed;
        tampered[at] ^= 0x01;
        EXPECT_EQ(open_secret_box(tampered, key, "channel-a").error(), refused) << "byte " << at;
    }
    Bytes longer = sealed;
    longer.push_back(0);
    EXPECT_EQ(open_secret_box(longer, key, "channel-a").error(), refused);
    // 39 is one byte less than sealing an empty input gives.
    EXPECT_EQ(open_secret_box(Bytes(sealed.begin(), sealed.begin() + 39), key, "channel-a").error(),
              "the sealed data is too short");
}

TEST(SecretBox, RefusesAKeyOfTheWrongSize) {
    for (const std::string& key : {std::string(), std::string(31, 'k'), std::string(33, 'k')}) {
        EXPECT_EQ(seal_secret_box(bytes("x"), key, "c").error(), "the key is not 32 bytes");
        // 64 bytes is past the 40 that sealing adds, so the length error cannot stand in for the
        // key error.
        EXPECT_EQ(open_secret_box(Bytes(64, 0), key, "c").error(), "the key is not 32 bytes");
    }
}

} // namespace
} // namespace tarn::platform::crypto
