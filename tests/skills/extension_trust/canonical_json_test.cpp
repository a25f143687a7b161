/*
 * Checks the canonical JSON text that signatures are computed over, and the Ed25519 key and
 * signature helpers that use it. Texts are parsed first and then written back in canonical form,
 * so two spellings of one value must give the same bytes. The later tests feed those bytes, or
 * plain messages, to signing and verification with freshly generated keys, then damage one part at
 * a time.
 */
#include "skills/extension_trust/canonical_json.hpp"

#include <gtest/gtest.h>

#include "platform/json/strict_parse.hpp"
#include "skills/extension_trust/ed25519.hpp"
#include "skills/extension_trust/test_packages.hpp"

namespace tarn::skills::extension_trust::testing {
namespace {

// The parse result is dereferenced unchecked, so callers must pass valid JSON.
Json parsed(std::string_view text) {
    return *json::parse_bounded(text);
}

TEST(CanonicalJson, WritesEachValueInItsOneForm) {
    const struct {
        const char* text;
        const char* canonical;
    } cases[] = {
        {"{}", "{}"},
        {"[ ]", "[]"},
        {" [null, true , false] ", "[null,true,false]"},
        {R"({"b": 1, "a": {"d": [2, -3], "c": 0}})", R"({"a":{"c":0,"d":[2,-3]},"b":1})"},
        // Keys sort by bytes: upper case first, a prefix before its extensions.
        {R"({"ab": 1, "a": 2, "B": 3, "é": 4})", R"({"B":3,"a":2,"ab":1,"é":4})"},
        {R"({"k": 18446744073709551615, "m": -9223372036854775808})",
         R"({"k":18446744073709551615,"m":-9223372036854775808})"},
        {R"("quote \" slash \\ \/ \b\t\n\f\r \u0001 \u001F \u007f")",
         "\"quote \\\" slash \\\\ / \\b\\t\\n\\f\\r \\u0001 \\u001f \x7f\""},
        // Non-ASCII text stays raw UTF-8, however it was escaped.
        {R"("\u00e9\u4e2d")", "\"\xc3\xa9\xe4\xb8\xad\""},
        {"[1.5, 0.1, 1e300]", "[1.5,0.1,1e+300]"},
    };
    // The table covers key sorting at each depth, the largest unsigned and smallest signed 64-bit
    // integers, which must not lose digits through a double, and lower-case hex for control
    // characters without a short escape.
    for (const auto& [text, canonical] : cases) {
        EXPECT_EQ(stable_json_string(parsed(text)), canonical) << text;
    }
}

TEST(CanonicalJson, DropsOnlyTheTopLevelSignature) {
    // The nested signature member stays, because dropping it would leave part of the value
    // uncovered by the signature.
    EXPECT_EQ(canonical_json_bytes_without_signature(
                  parsed(R"({"signature": "x", "z": {"signature": "kept"}, "a": 1})")),
              R"({"a":1,"z":{"signature":"kept"}})");
}

TEST(CanonicalJson, ASignatureCoversTheValueNotItsSpelling) {
    const auto key = SigningKey::generate();
    Json file = parsed(R"({"name": "caf\u00e9", "files": [{"path": "a", "sha256": "b"}]})");
    // Signing stores the result in the file's own signature member, where the next statement reads
    // it.
    sign_trust_file(file, key);
    const auto signature =
        *decode_ed25519_signature_with_message(file["signature"].get<std::string>(), "c", "p", "m");
    const auto verifies = [&](std::string_view text) {
        return verify_ed25519_signature(
            signature, canonical_json_bytes_without_signature(parsed(text)), key.public_key);
    };
    // Key order, spacing and the spelling of é all differ from the signed text, and the signature
    // member is ignored, so the bytes still agree.
    EXPECT_TRUE(verifies(R"({ "files" : [ { "sha256" : "b", "path" : "a" } ],
                              "name" : "café", "signature": "other" })"));
    // One changed letter or one added member gives other bytes.
    EXPECT_FALSE(verifies(R"({"files": [{"path": "a", "sha256": "b"}], "name": "cafe"})"));
    EXPECT_FALSE(verifies(R"({"files": [{"path": "a", "sha256": "b"}], "name": "café", "x": 0})"));
}

TEST(TrustKeys, DecodeOnlyStrictBase64OfTheExactLength) {
    const TrustIssue reported{"code", "path", "message."};
    const std::string key32 = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
    EXPECT_EQ(decode_ed25519_public_key(key32, "code", "path", "message.")->size(), 32u);
    // A final group with one padding sign has two unused low bits that must be zero: 8 stands for
    // 111100 and passes, 9 stands for 111101 and is refused.
    for (const std::string& text : {
             std::string("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8"),    // no padding
             std::string("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=\n"), // line break
             std::string("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh9="),   // trailing bits
             std::string("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg=="),   // 31 bytes
             std::string("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8g"),   // 33 bytes
             std::string("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh-_"),   // URL alphabet
         }) {
        // The error carries the code, path and message the caller passed in.
        EXPECT_EQ(decode_ed25519_public_key(text, "code", "path", "message."),
                  TrustResult<std::string>(std::unexpected(reported)))
            << text;
    }
    const std::string signature64(88, 'A');
    // 86 characters hold 516 bits, which is 64 bytes and four spare zero bits.
    EXPECT_EQ(decode_ed25519_signature_with_message(signature64.substr(0, 86) + "==", "c", "p", "m")
                  ->size(),
              64u);
    // These decode to 63 and 69 bytes, so valid base64 of the wrong length is refused as well.
    for (const std::string& text : {std::string(84, 'A'), std::string(88, 'A') + "AAAA"}) {
        EXPECT_FALSE(decode_ed25519_signature_with_message(text, "c", "p", "m"));
    }
}

TEST(TrustKeys, VerificationIsFalseForAnyMalformedPart) {
    const auto key = SigningKey::generate();
    const auto signature =
        *decode_ed25519_signature_with_message(key.sign("message"), "c", "p", "m");
    EXPECT_TRUE(verify_ed25519_signature(signature, "message", key.public_key));
    EXPECT_FALSE(verify_ed25519_signature(signature, "messages", key.public_key));
    // Dropping a byte leaves 63, and the next line makes the key 33 bytes; both give false rather
    // than an error.
    EXPECT_FALSE(verify_ed25519_signature(signature.substr(1), "message", key.public_key));
    EXPECT_FALSE(verify_ed25519_signature(signature, "message", key.public_key + "x"));
    // The scalar half at or above the group order is refused, not reduced.
    auto high_scalar = signature;
    // The scalar is little-endian in bytes 32 to 63, so this is its top byte. The group order lies
    // just above 2^252, so a valid scalar has at most 0x10 here.
    high_scalar[63] = static_cast<char>(0xff);
    EXPECT_FALSE(verify_ed25519_signature(high_scalar, "message", key.public_key));
}

} // namespace
} // namespace tarn::skills::extension_trust::testing
