/*
 * Checks the JSON form of a bundle in both directions: what the reader accepts, the message for
 * what it refuses, and the exact text the writer produces. Malformed input is given as raw text,
 * because a bundle built in code cannot hold a duplicate field or a value of the wrong type. The
 * round trips read the written text again and compare the bundles as values, the last of them with
 * the built-in rules.
 */
#include "policies/network/bundle.hpp"

#include <gtest/gtest.h>

#include "app/resources.hpp"
#include "bundle_fixtures.hpp"

namespace tarn::policies::network {
namespace {

// A single member without commas around it, to be pasted between others; whoever uses it adds the
// commas.
constexpr const char* kMetadata =
    R"("metadata":{"revision":"r","updated_at":"2026-01-01T00:00:00.000Z","source":"s"})";

// Puts the given text under `presets` in an otherwise valid document, so a refusal can be traced
// to that text. The text is pasted unchecked and may be malformed.
std::string document(const std::string& presets) {
    return std::string(R"({"schema_version":1,)") + kMetadata + R"(,"presets":)" + presets + "}";
}

TEST(NetworkGuardBundle, ReadsPresetsWithDefaultsAndIgnoresUnknownKeys) {
    // A null `extends` reads the same as a missing one, so `b` equals an empty preset. The unknown
    // `comment` is skipped whole, and the key repeated inside it is no error.
    auto bundle = read_bundle(
        document(R"({"a":{},"b":{"extends":null,"comment":[1,{"x":1,"x":2}]},)"
                 R"("c":{"extends":"a","suffix_groups":{"test":["x"]},"wildcard_bases":["w.test"],)"
                 R"("exact_hosts":["e.test"]}})"));
    ASSERT_TRUE(bundle) << bundle.error();
    EXPECT_EQ(bundle->presets.at("a"), NetworkGuardPreset{});
    EXPECT_EQ(bundle->presets.at("b"), NetworkGuardPreset{});
    EXPECT_EQ(bundle->presets.at("c"),
              (NetworkGuardPreset{"a", {{"test", {"x"}}}, {"w.test"}, {"e.test"}}));
}

struct BadDocument {
    std::string text;
    // Empty when only the refusal counts and its wording is left open.
    std::string error;
};

TEST(NetworkGuardBundle, RefusesMalformedDocumentsWhole) {
    // The version must be written as an integer that fits 32 bits without a sign: 1.0 is refused
    // although its value is whole, and 4294967296 is one more than the largest allowed. A list may
    // be left out, as the defaults test shows, but not be null.
    const std::vector<BadDocument> cases = {
        {R"({"schema_version":1,"presets":{}})", "missing field `metadata`"},
        {R"({"schema_version":1,"metadata":{"revision":"r","updated_at":"u"},"presets":{}})",
         "missing field `source`"},
        {R"({"schema_version":1.0,)" + std::string(kMetadata) + R"(,"presets":{}})",
         "invalid type: floating point `1.0`, expected u32"},
        {R"({"schema_version":-1,)" + std::string(kMetadata) + R"(,"presets":{}})",
         "invalid value: integer `-1`, expected u32"},
        {R"({"schema_version":4294967296,)" + std::string(kMetadata) + R"(,"presets":{}})",
         "invalid value: integer `4294967296`, expected u32"},
        {R"({"schema_version":1,"metadata":{"revision":"r","revision":"s","updated_at":"u",)"
         R"("source":"s"},"presets":{}})",
         "duplicate field `revision`"},
        {document(R"({"a":{"exact_hosts":"e.test"}})"),
         "invalid type: string \"e.test\", expected a sequence"},
        {document(R"({"a":{"wildcard_bases":null}})"), "invalid type: null, expected a sequence"},
        {document(R"({"a":{"extends":"b","extends":"c"}})"), "duplicate field `extends`"},
        {document("{}") + " x", ""},
        {"[]", "invalid type: sequence, expected struct NetworkGuardBundle"},
        {"", ""},
    };
    for (const auto& c : cases) {
        auto bundle = read_bundle(c.text);
        ASSERT_FALSE(bundle) << c.text;
        if (!c.error.empty()) {
            EXPECT_EQ(bundle.error(), c.error) << c.text;
        }
    }
}

// Preset names and suffixes are map keys, where a repeat replaces the earlier value, while a
// repeated field such as `extends` is refused. The second `a` replaces the first whole, so
// `first.test` is gone, and within it `y` replaces `x`.
TEST(NetworkGuardBundle, RepeatedMapKeysKeepTheLastValue) {
    auto bundle = read_bundle(document(
        R"({"a":{"exact_hosts":["first.test"]},"a":{"suffix_groups":{"t":["x"],"t":["y"]}}})"));
    ASSERT_TRUE(bundle) << bundle.error();
    EXPECT_EQ(bundle->presets.at("a"), (NetworkGuardPreset{std::nullopt, {{"t", {"y"}}}, {}, {}}));
}

TEST(NetworkGuardBundle, WritesKeysInOrderAndLeavesOutEmptyMembers) {
    NetworkGuardBundle bundle = testing::minimal_bundle();
    bundle.presets["strict"].wildcard_bases = {};
    // Both orders are put in reversed: the suffixes come out sorted, `a.test` before `z.test`,
    // while the labels keep their order, `b` before `a`.
    bundle.presets["recommended"].suffix_groups = {{"z.test", {"b", "a"}}, {"a.test", {"x"}}};
    const std::string written = write_bundle(bundle);
    EXPECT_EQ(written,
              R"({"schema_version":1,"metadata":{"revision":"r1",)"
              R"("updated_at":"2026-01-01T00:00:00.000Z","source":"test-source"},"presets":{)"
              R"("privacy":{"extends":"recommended"},)"
              R"("recommended":{"suffix_groups":{"a.test":["x"],"z.test":["b","a"]}},)"
              R"("strict":{"extends":"privacy"}}})");
    auto read_back = read_bundle(written);
    ASSERT_TRUE(read_back) << read_back.error();
    EXPECT_EQ(*read_back, bundle);
}

TEST(NetworkGuardBundle, TheBuiltInBundleReadsBackFromItsWrittenForm) {
    auto builtin = read_bundle(app::network_guard_bundle_json());
    ASSERT_TRUE(builtin) << builtin.error();
    EXPECT_EQ(builtin->schema_version, 1u);
    // Pins the metadata of the built-in rules, so replacing those rules means changing this text
    // too.
    EXPECT_EQ(builtin->metadata,
              (NetworkGuardBundleMetadata{
                  "easyprivacy:202604201331|fanboy-social:202604201331|easylist:202604201331",
                  "2026-04-20T13:40:55.679Z", "vesk-curated-easylist-family"}));
    EXPECT_EQ(builtin->presets.at("privacy"), (NetworkGuardPreset{"recommended", {}, {}, {}}));
    // Only the parent of `strict` is compared, so its own entries may change without touching this
    // test.
    EXPECT_EQ(builtin->presets.at("strict").extends, "privacy");
    auto read_back = read_bundle(write_bundle(*builtin));
    ASSERT_TRUE(read_back) << read_back.error();
    EXPECT_EQ(*read_back, *builtin);
}

} // namespace
} // namespace tarn::policies::network
