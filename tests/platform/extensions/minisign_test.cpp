/*
 * Checks that a key parsed by read_minisign_public_key accepts, through verify_minisign, just what
 * the matching signer signed. MinisignSigner supplies both sides, the key texts to parse and the
 * signatures to verify. The key tests cover the accepted and refused texts and the key in the
 * application settings; the last test varies the file, signature or key and expects an exact
 * result. Failures come back as error text, so the tests compare whole strings.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/context.hpp"
#include "platform/extensions/minisign.hpp"
#include "support/minisign_signer.hpp"

namespace tarn::platform::extensions {
namespace {

using testing::MinisignSigner;

// A gtest ASSERT needs a void function, so a key that fails to parse is recorded with EXPECT and
// the caller goes on with a default-constructed key.
MinisignPublicKey key_of(const MinisignSigner& signer) {
    auto key = read_minisign_public_key(signer.public_key_setting());
    EXPECT_TRUE(key) << key.error();
    return key.value_or(MinisignPublicKey{});
}

// Returns the second line of the key file. start is one past the first newline; if no second
// newline follows, the oversized count makes substr take the rest.
std::string key_line(const MinisignSigner& signer) {
    const std::string file = signer.public_key_file();
    const auto start = file.find('\n') + 1;
    return file.substr(start, file.find('\n', start) - start);
}

TEST(MinisignKeyTest, TheKeyReadsFromTheSettingTheFileOrTheKeyLine) {
    const auto signer = MinisignSigner::generate();
    const std::string setting = signer.public_key_setting();
    // A bare 42-byte key takes 56 base64 characters, so a length of 152 shows that the setting
    // holds more than the key line.
    EXPECT_EQ(setting.size(), 152u);
    for (const std::string& form : {setting, signer.public_key_file(), key_line(signer)}) {
        SCOPED_TRACE(form);
        auto key = read_minisign_public_key(form);
        ASSERT_TRUE(key) << key.error();
        EXPECT_EQ(key->key_id, signer.key_id());
        // A matching id does not prove that the key bytes survived parsing from this form; a
        // signature that verifies does.
        EXPECT_TRUE(verify_minisign("release", signer.sign("release"), *key));
    }
}

TEST(MinisignKeyTest, TheApplicationIsConfiguredWithTheTestsUpdateKey) {
    const Json settings = app::make_context().plugin_settings["updater"];
    const std::string pubkey = settings["pubkey"];
    EXPECT_EQ(pubkey.size(), 152u);
    auto key = read_minisign_public_key(pubkey);
    ASSERT_TRUE(key) << key.error();
    // Pins the settings to one particular key by the 16 hex digits of its 8-byte id. Changing the
    // configured key means changing this text and the signer below with it.
    EXPECT_EQ(minisign_key_id_text(key->key_id), "F2F92EF07774653D");
    const auto signer = MinisignSigner::application_key();
    EXPECT_TRUE(verify_minisign("release", signer.sign("release"), *key));
    EXPECT_EQ(settings["endpoints"],
              Json::array({"https://updates.vesktarn.example/app/latest/update.json"}));
}

TEST(MinisignKeyTest, MalformedKeysAreRefusedWithTheReason) {
    const auto signer = MinisignSigner::generate();
    // 2 + 40 = 42 bytes is the right length, so this key passes the length check and is refused
    // for its two leading algorithm bytes.
    std::string other_algorithm = testing::base64("Xy" + std::string(40, 'k'));
    struct Case {
        std::string text;
        std::string reason;
    };
    const Case cases[] = {
        {"", "expected an untrusted comment line and a key line"},
        {"not base64 at all!", "the key line is not base64 of a 42-byte key"},
        {testing::base64("short"), "the key line is not base64 of a 42-byte key"},
        {other_algorithm, "the key is not an Ed25519 key"},
        {signer.sign("x"), "expected an untrusted comment line and a key line"},
        {"comment without prefix\n" + key_line(signer),
         "expected an untrusted comment line and a key line"},
    };
    for (const Case& expected : cases) {
        SCOPED_TRACE(expected.text);
        auto key = read_minisign_public_key(expected.text);
        ASSERT_FALSE(key);
        EXPECT_EQ(key.error(), "invalid minisign public key: " + expected.reason);
    }
}

TEST(MinisignVerifyTest, OnlyTheSignedFileWithTheConfiguredKeyPasses) {
    const auto signer = MinisignSigner::generate();
    const auto other = MinisignSigner::generate();
    // Same key id, different key: the id alone proves nothing.
    const MinisignSigner impostor(other.seed(), signer.key_id());
    const std::string file(100'000, 'r');
    std::string tampered = file;
    tampered[50'000] = 's';
    std::string forged_comment = signer.sign(file);
    // Both words have 10 characters, so only the comment text changes. The signature over the file
    // still matches, which lets verification reach the separate signature over the trusted
    // comment.
    forged_comment.replace(forged_comment.find("timestamp:"), 10, "timestamq:");
    std::string unknown_algorithm = signer.sign(file);
    {
        const auto start = unknown_algorithm.find('\n') + 1;
        const auto end = unknown_algorithm.find('\n', start);
        std::string line = unknown_algorithm.substr(start, end - start);
        // Three base64 characters hold 18 bits: the two algorithm bytes and the top two bits of
        // the next byte, which "o" sets to zero. That byte belongs to the key id, so the expected
        // error relies on the algorithm being checked before the id.
        line.replace(0, 3, "RXo"); // "Ez" after decoding
        unknown_algorithm.replace(start, end - start, line);
    }
    struct Case {
        const char* name;
        std::string message;
        std::string signature;
        std::string error; // empty: verifies
    };
    // The errors also fix the order of checks: a foreign key is reported by its id, while the
    // impostor passes the id comparison and fails on the signature itself.
    const Case cases[] = {
        {"prehashed", file, signer.sign(file, true), ""},
        {"legacy", file, signer.sign(file, false), ""},
        {"as base64", file, testing::base64(signer.sign(file)), ""},
        {"empty file", "", signer.sign(""), ""},
        {"tampered file", tampered, signer.sign(file), "the signature does not match the file"},
        {"tampered legacy", tampered, signer.sign(file, false),
         "the signature does not match the file"},
        {"other key", file, other.sign(file),
         "signed with key " + minisign_key_id_text(other.key_id()) +
             ", not with the configured key " + minisign_key_id_text(signer.key_id())},
        {"impostor with the same key id", file, impostor.sign(file),
         "the signature does not match the file"},
        {"forged trusted comment", file, forged_comment,
         "the trusted comment does not match its signature"},
        {"unknown algorithm", file, unknown_algorithm, "unsupported signature algorithm \"Ez\""},
        {"not a signature", file, "hello", "the signature is not a minisign signature file"},
        {"public key instead", file, signer.public_key_file(),
         "the signature is not a minisign signature file"},
    };
    const auto key = key_of(signer);
    for (const Case& expected : cases) {
        SCOPED_TRACE(expected.name);
        const auto verified = verify_minisign(expected.message, expected.signature, key);
        if (expected.error.empty()) {
            EXPECT_TRUE(verified) << verified.error();
        } else {
            // ASSERT ends the whole test, so error() is read only from a failed result.
            ASSERT_FALSE(verified);
            EXPECT_EQ(verified.error(), expected.error);
        }
    }
}

} // namespace
} // namespace tarn::platform::extensions
