/*
 * Checks the rules applied to log input: which keys are redacted, how a JSON context is walked,
 * where long text is cut and how level words are reduced to a small set. The cases are mostly
 * tables of input and expected output. The sanitize_value tests build on the key rule of
 * should_redact and add recursion, key order and the length limit for strings.
 */
#include "app_log/sanitize.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tarn::app_log {
namespace {

TEST(ShouldRedact, MatchesWholeKeyIgnoringAsciiCase) {
    // The whole key has to match once ASCII case is ignored. "TOKEN" is redacted, but "tokens", "
    // token" with its space and "userPassword" are not, so neither trimming nor a substring search
    // takes place.
    const struct {
        const char* key;
        bool redacted;
    } cases[] = {
        {"Password", true},
        {"TOKEN", true},
        {"Authorization", true},
        {"text", true},
        {"secret", true},
        {"prompt", true},
        {"cookie", true},
        {"content", true},
        {"message", true},
        {"rootKey", true},
        {"root_key", true},
        {"privateKey", true},
        {"private_key", true},
        {"recoveryKey", true},
        {"recovery_key", true},
        {"deviceEnvelope", true},
        {"device_envelope", true},
        {"devicePrivateKey", true},
        {"device_private_key", true},
        {"recoveryEnvelope", true},
        {"recovery_envelope", true},
        {"api_key", false},
        {"userPassword", false},
        {" token", false},
        {"tokens", false},
        {"", false},
        {"pass\xC3\xA9word", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(should_redact(c.key), c.redacted) << c.key;
    }
}

TEST(SanitizeValue, RedactsSensitiveMembersWholeAndKeepsOthers) {
    // A sensitive key hides its value whatever the type: the object under TOKEN and the array
    // under Authorization each become a single string.
    const Json context = Json::parse(R"({
        "Password": "hunter2",
        "TOKEN": {"nested": "object"},
        "Authorization": ["Bearer", "abc"],
        "api_key": "kept",
        "userPassword": "kept too",
        "count": 3
    })");
    const nlohmann::json expected = {
        {"Authorization", "[REDACTED]"},
        {"Password", "[REDACTED]"},
        {"TOKEN", "[REDACTED]"},
        {"api_key", "kept"},
        {"count", 3},
        {"userPassword", "kept too"},
    };
    EXPECT_EQ(sanitize_value(context), expected);
}

TEST(SanitizeValue, RecursesIntoArraysAndWritesKeysAscending) {
    const Json context = Json::parse(R"({"z": true, "items": [{"secret": 1, "n": 2}], "a": null})");
    // Comparing the dumped text fixes the order as well: z, items, a becomes a, items, z, and n
    // comes before secret inside the array.
    EXPECT_EQ(sanitize_value(context).dump(),
              R"({"a":null,"items":[{"n":2,"secret":"[REDACTED]"}],"z":true})");
}

TEST(SanitizeValue, CutsLongStringsButNeverKeys) {
    const std::string long_key(9000, 'k');
    // One value is a byte over the limit of 8000 and one is exactly at it. The key is longer than
    // both and has to survive whole, or the lookup below would not find it.
    const Json context = {{long_key, std::string(8001, 'v')}, {"short", std::string(8000, 's')}};
    const auto sanitized = sanitize_value(context);
    EXPECT_EQ(sanitized.at(long_key), std::string(8000, 'v') + "\u2026");
    EXPECT_EQ(sanitized.at("short"), std::string(8000, 's'));
}

TEST(SanitizeValue, StringContextOf9000BytesIsCutTo8000PlusEllipsis) {
    EXPECT_EQ(sanitize_value(Json(std::string(9000, 'x'))), std::string(8000, 'x') + "\u2026");
}

TEST(SanitizeValue, KeepsScalarsUnchanged) {
    // The large number is the highest unsigned 64-bit value, which would lose digits if it passed
    // through a double.
    for (const Json& scalar : {Json(nullptr), Json(true), Json(-7), Json(18446744073709551615ULL),
                               Json(2.5), Json("short")}) {
        EXPECT_EQ(sanitize_value(scalar).dump(), scalar.dump());
    }
}

TEST(SanitizeMessage, CutsOnlyBeyond4000BytesAtACharacterBoundary) {
    const std::string euro = "\u20AC"; // three bytes
    // The limit counts bytes, and the ellipsis is added on top of it. With 3997 letters the
    // three-byte character ends exactly at 4000 and stays, so only the "b" is dropped.
    const struct {
        std::string message;
        std::string expected;
    } cases[] = {
        {std::string(4000, 'a'), std::string(4000, 'a')},
        {std::string(4001, 'a'), std::string(4000, 'a') + "\u2026"},
        // Bytes 3998..4000 hold one character: the cut goes before it.
        {std::string(3998, 'a') + euro + "b", std::string(3998, 'a') + "\u2026"},
        {std::string(3997, 'a') + euro + "b", std::string(3997, 'a') + euro + "\u2026"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sanitize_message(c.message), c.expected) << c.message.size();
    }
}

TEST(NormalizeLevel, MapsLevelWords) {
    // White space is trimmed at both ends, including Unicode kinds such as U+3000 and U+00A0, and
    // case is ignored. Words outside the known set, "trace" and the empty string among them,
    // become INFO instead of an error. Inner spaces are kept, so "err or" is not recognised.
    const struct {
        const char* level;
        const char* expected;
    } cases[] = {
        {" warning ", "WARN"},
        {"Warn", "WARN"},
        {"WARNING", "WARN"},
        {"error", "ERROR"},
        {"\t\nDebug\u3000", "DEBUG"},
        {"\u00A0error\u2029", "ERROR"},
        {"info", "INFO"},
        {"trace", "INFO"},
        {"fatal", "INFO"},
        {"", "INFO"},
        {"err or", "INFO"},
        {"\u200Berror", "INFO"}, // zero-width space is not white space
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalize_level(c.level), c.expected) << c.level;
    }
}

} // namespace
} // namespace tarn::app_log
