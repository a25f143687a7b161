/*
 * Checks SHA-256 hex digests against known values, and that the form check refuses a wrong length,
 * upper case and a letter outside hex.
 */
#include "platform/crypto/sha256.hpp"

#include <gtest/gtest.h>

namespace tarn::platform::crypto {
namespace {

TEST(Sha256, IsLowerCaseHexOfTheDigest) {
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256, TellsItsOwnFormApart) {
    EXPECT_TRUE(is_sha256_hex(sha256_hex("abc")));
    EXPECT_FALSE(is_sha256_hex(std::string(63, 'a')));
    EXPECT_FALSE(is_sha256_hex(std::string(65, 'a')));
    EXPECT_FALSE(is_sha256_hex(std::string(64, 'A')));
    // The length is right here, so the refusal has to come from the "g".
    EXPECT_FALSE(is_sha256_hex(std::string(63, 'a') + "g"));
}

} // namespace
} // namespace tarn::platform::crypto
