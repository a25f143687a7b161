/*
 * Checks the key texts, the hello and box payloads, and the session key of the encrypted relay,
 * with a test phone as the other side. The desktop parses the phone's hello and derives a key from
 * it, its own identity and a new ephemeral pair. The phone then takes the ready message with both
 * public keys and must reach the same key. Only after that can boxes pass between them, which the
 * later checks alter, repeat or fill with something other than an envelope.
 */
#include <string>

#include <gtest/gtest.h>

#include "fakes/test_phone.hpp"
#include "remote/relay/crypto.hpp"

namespace tarn::remote::relay {
namespace {

using testing::base64url;
using testing::PhoneKeys;
using testing::TestPhone;

// Builds the text of a key that starts with the given bytes and is zero after them: key_of({7}) is
// 07 followed by 31 zero bytes. The head must not be longer than size, as the copy does not check
// it.
std::string key_of(std::initializer_list<unsigned char> head, std::size_t size = 32) {
    std::string bytes(size, '\0');
    std::copy(head.begin(), head.end(), bytes.begin());
    return base64url(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

TEST(RelayKeyTexts, PublicKeyTestIsStrict) {
    const std::string valid = PhoneKeys::generate().public_text();
    // 32 bytes are 256 bits: 42 characters of 6 bits hold 252, and a 43rd holds the last 4
    // followed by two zero bits.
    ASSERT_EQ(valid.size(), 43u);
    // The same key in the standard base64 alphabet. It differs from the valid text only if the
    // random key happened to contain '-' or '_', hence the condition at the end of this test.
    std::string standard = valid;
    for (char& c : standard) {
        c = c == '-' ? '+' : c == '_' ? '/' : c;
    }
    struct Case {
        std::string text;
        bool valid;
    };
    // Keys of 31 and 33 bytes give 42 and 44 characters, so they fail by length. The row of plus
    // signs has the right length and fails by its alphabet alone.
    const Case cases[] = {
        {valid, true},
        {"", false},
        {valid + "=", false},
        {valid + "\n", false},
        {" " + valid, false},
        {key_of({}), false}, // all zero
        {key_of({1}), true}, // small order, but a key text
        {key_of({1}, 31), false},
        {key_of({1}, 33), false},
        {valid.substr(0, 42) + "B", false}, // unused low bits set... or another key
        {std::string(43, '+'), false},
    };
    for (const auto& c : cases) {
        if (c.text == valid.substr(0, 42) + "B") {
            continue; // checked below with a known final character
        }
        EXPECT_EQ(is_remote_encryption_public_key(c.text), c.valid) << c.text;
    }
    // 32 bytes leave 4 unused bits in the last character: "A" is canonical, "B" is not.
    const std::string canonical = key_of({7});
    // The last bytes of this key are zero, so its final character is known. Changing it to "B"
    // sets a bit that encodes no key data, giving a second spelling of the same bytes that must be
    // refused.
    ASSERT_EQ(canonical.back(), 'A');
    EXPECT_FALSE(is_remote_encryption_public_key(canonical.substr(0, 42) + "B"));
    if (standard != valid) {
        EXPECT_FALSE(is_remote_encryption_public_key(standard));
    }
}

TEST(RelayKeyTexts, PrivateKeysAndAgreements) {
    const std::string valid = PhoneKeys::generate().public_text();
    // Bad text and bad length are separate errors: padding stops the decoding, while a 31-byte key
    // decodes and then fails the length check.
    EXPECT_EQ(decode_private_key(valid + "=").error(), "Invalid base64url value.");
    EXPECT_EQ(decode_private_key(key_of({1}, 31)).error(),
              "Remote private key has an invalid length.");
    auto mine = decode_private_key(PhoneKeys::generate().private_text());
    ASSERT_TRUE(mine);
    EXPECT_EQ(shared_secret(*mine, valid + "=").error(), "Invalid base64url value.");
    EXPECT_EQ(shared_secret(*mine, key_of({1}, 33)).error(),
              "Remote public key has an invalid length.");
    // The length is right, but with X25519 a small-order point gives an all-zero secret whatever
    // the private key is, so the agreement itself has to refuse it.
    EXPECT_EQ(shared_secret(*mine, key_of({1})).error(),
              "Invalid remote encryption shared secret.");
    EXPECT_TRUE(shared_secret(*mine, valid));
}

// One text may serve as both keys, as the parser tests do, because parsing checks each key by
// itself.
Json hello_payload(const std::string& key, const std::string& ephemeral) {
    return Json{{"algorithm", kRemoteAlgorithm},
                {"sessionId", "s1"},
                {"publicKey", key},
                {"ephemeralPublicKey", ephemeral}};
}

TEST(RelayPayloads, HelloAndBoxChecks) {
    const std::string key = PhoneKeys::generate().public_text();
    struct Case {
        Json payload;
        std::string error;
    };
    // Changes one member of a valid hello, so each row has a single cause for its error.
    auto with = [&](const char* member, Json value) {
        Json payload = hello_payload(key, key);
        payload[member] = std::move(value);
        return payload;
    };
    // The algorithm is read first, so a payload that is not an object is reported as missing it. A
    // value of the wrong type counts as missing too; only a text with another name is called
    // unsupported.
    const Case hellos[] = {
        {Json(5), "Secure hello is missing an algorithm."},
        {with("algorithm", 1), "Secure hello is missing an algorithm."},
        {with("algorithm", "x25519-4dh-hkdf-sha256-xchacha20-poly1305"),
         "Secure hello used an unsupported algorithm."},
        {with("sessionId", ""), "Missing 'sessionId'."},
        {with("sessionId", 3), "Missing 'sessionId'."},
        {with("publicKey", key + "="), "Secure hello used invalid key material."},
        {with("ephemeralPublicKey", key + " "), "Secure hello used invalid key material."},
    };
    for (const auto& c : hellos) {
        auto read = parse_secure_hello_payload(c.payload);
        ASSERT_FALSE(read) << c.payload.dump();
        EXPECT_EQ(read.error(), c.error);
    }
    EXPECT_TRUE(parse_secure_hello_payload(hello_payload(key, key)));

    const Json box = {{"algorithm", kRemoteAlgorithm},
                      {"sessionId", "s"},
                      {"seq", 0},
                      {"nonce", "n"},
                      {"ciphertext", "c"}};
    // The values are parsed from text to keep the kind of number JSON gives them. 1.0 is a float,
    // -1 is negative, "1" is a string, and 18446744073709551616 is 2^64, one more than an unsigned
    // 64-bit integer holds.
    for (const char* seq : {"1.0", "-1", "\"1\"", "18446744073709551616"}) {
        Json bad = box;
        bad["seq"] = Json::parse(seq);
        EXPECT_EQ(parse_secure_box_payload(bad).error(), "Secure message has an invalid sequence.")
            << seq;
    }
    // The two ends of the accepted range, 0 and 2^64 - 1.
    for (const char* seq : {"0", "18446744073709551615"}) {
        Json good = box;
        good["seq"] = Json::parse(seq);
        EXPECT_TRUE(parse_secure_box_payload(good)) << seq;
    }
    Json no_nonce = box;
    no_nonce.erase("nonce");
    EXPECT_EQ(parse_secure_box_payload(no_nonce).error(), "Missing 'nonce'.");
}

TEST(RelaySessionKeys, DesktopAndPhoneDeriveTheSameKey) {
    const PhoneKeys desktop = PhoneKeys::generate();
    const RemoteEncryptionKeypair identity{desktop.public_text(), desktop.private_text()};
    TestPhone phone("p1");
    const Json hello = phone.hello("session-1");
    auto payload = parse_secure_hello_payload(hello["payload"]);
    ASSERT_TRUE(payload) << payload.error();
    const RemoteEncryptionKeypair ephemeral = generate_keypair();
    auto key = derive_desktop_session_key(identity, ephemeral, *payload);
    ASSERT_TRUE(key) << key.error();
    // Carries both public halves of the desktop. The phone learns the ephemeral one only from
    // here, so it cannot have the session key before accept_ready.
    const Json ready = {{"type", "secure.ready"},
                        {"payload",
                         {{"algorithm", kRemoteAlgorithm},
                          {"sessionId", "session-1"},
                          {"publicKey", identity.public_key},
                          {"ephemeralPublicKey", ephemeral.public_key}}}};
    ASSERT_TRUE(phone.accept_ready(ready, identity.public_key));
    // The two sides computed the key separately, each with its own private halves, so equal texts
    // show that they combine the agreements in the same way.
    EXPECT_EQ(phone.session_key_text(), base64url(key->data(), key->size()));

    // A sealed box of the phone opens on the desktop; one of the desktop on the phone.
    const Json inner = {
        {"v", 1}, {"id", "i"}, {"type", "chat.list"}, {"ts", 1}, {"payload", {{"q", 1}}}};
    const Json box = phone.box(inner);
    auto read_box = parse_secure_box_payload(box["payload"]);
    ASSERT_TRUE(read_box);
    auto opened = decrypt_remote_envelope(*key, *read_box);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(opened->type, "chat.list");

    // Each change below starts again from the box that opened. The ciphertext is untouched here,
    // so the failure shows that the sequence and the session id are covered by the authentication.
    SecureBoxPayload altered = *read_box;
    altered.seq += 1;
    EXPECT_EQ(decrypt_remote_envelope(*key, altered).error(),
              "Secure message could not be verified.");
    altered = *read_box;
    altered.session_id = "other";
    EXPECT_EQ(decrypt_remote_envelope(*key, altered).error(),
              "Secure message could not be verified.");
    altered = *read_box;
    // Valid base64url that decodes to 12 bytes. The length is checked before decryption, which
    // gives a different error from a failed verification.
    altered.nonce = base64url(reinterpret_cast<const unsigned char*>("123456789012"), 12);
    EXPECT_EQ(decrypt_remote_envelope(*key, altered).error(),
              "Secure message nonce has an invalid length.");

    auto envelope = read_envelope(inner);
    ASSERT_TRUE(envelope);
    // Both boxes use the same key, sequence and envelope. The nonce must still differ, since
    // repeating one under the same key would break the cipher's secrecy.
    auto first = encrypt_remote_envelope(*key, "session-1", 0, *envelope);
    auto second = encrypt_remote_envelope(*key, "session-1", 0, *envelope);
    ASSERT_TRUE(first && second);
    EXPECT_NE((*first)["nonce"], (*second)["nonce"]);
    EXPECT_NE((*first)["ciphertext"], (*second)["ciphertext"]);
    const Json outer = {{"type", "secure.box"},
                        {"target", {{"role", "mobile"}, {"deviceId", "p1"}}},
                        {"payload", *first}};
    auto back = phone.open(outer);
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)["type"], "chat.list");

    // A desktop pair whose public half belongs to another key never derives.
    const RemoteEncryptionKeypair mismatched{PhoneKeys::generate().public_text(),
                                             desktop.private_text()};
    // The public half is compared with the one that belongs to the private key. Without that check
    // the desktop could advertise an identity it does not hold, and the two sides would derive
    // different keys.
    EXPECT_EQ(derive_desktop_session_key(mismatched, ephemeral, *payload).error(),
              "Desktop key material does not match advertised public keys.");
    // A hello with a small-order key passes the key test but not the derivation.
    Json small = hello["payload"];
    small["ephemeralPublicKey"] = key_of({1});
    auto small_hello = parse_secure_hello_payload(small);
    ASSERT_TRUE(small_hello);
    EXPECT_EQ(derive_desktop_session_key(identity, ephemeral, *small_hello).error(),
              "Invalid remote encryption shared secret.");
}

// The box is sealed with the right key but holds the number 42, so it passes verification and
// fails only when the plain text is read as an envelope.
TEST(RelaySessionKeys, BoxHoldingNoEnvelopeIsRefused) {
    const PhoneKeys desktop = PhoneKeys::generate();
    const RemoteEncryptionKeypair identity{desktop.public_text(), desktop.private_text()};
    TestPhone phone("p1");
    auto payload = parse_secure_hello_payload(phone.hello("s")["payload"]);
    const RemoteEncryptionKeypair ephemeral = generate_keypair();
    auto key = derive_desktop_session_key(identity, ephemeral, *payload);
    ASSERT_TRUE(key);
    ASSERT_TRUE(phone.accept_ready(Json{{"type", "secure.ready"},
                                        {"payload",
                                         {{"algorithm", kRemoteAlgorithm},
                                          {"sessionId", "s"},
                                          {"publicKey", identity.public_key},
                                          {"ephemeralPublicKey", ephemeral.public_key}}}},
                                   identity.public_key));
    auto box = parse_secure_box_payload(phone.box(Json(42))["payload"]);
    ASSERT_TRUE(box);
    auto opened = decrypt_remote_envelope(*key, *box);
    ASSERT_FALSE(opened);
    // Only the start is compared, because the envelope reader's own message follows it.
    EXPECT_TRUE(opened.error().starts_with("Secure message decoded to an invalid envelope: "));
}

} // namespace
} // namespace tarn::remote::relay
