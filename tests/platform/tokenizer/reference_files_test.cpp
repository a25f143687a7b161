/*
 * Compares encodings of two stored tokenizer files with the expected results kept beside them, and
 * checks byte offsets and refusals for the Unigram one. The expected file maps a tokenizer's file
 * name to a list of entries, each with a text, perhaps a second text, and the ids, tokens and type
 * ids wanted. The refusal test alters a copy of the stored definition in one place at a time, so
 * that the error can be put down to that change.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "platform/tokenizer/tokenizer.hpp"

namespace tarn::platform::tokenizer {
namespace {

// The tokenizer files in data/ with the encodings the reference library gives for them,
// written by data/generate-expected.cjs.
const std::filesystem::path kData =
    std::filesystem::path(TARN_SOURCE_DIR) / "tests/platform/tokenizer/data";

// Parsing without exceptions turns a missing or malformed file into a discarded value, which is no
// object; the caller's first assertion catches it.
Json expected_encodings() {
    std::ifstream file(kData / "expected.json");
    return Json::parse(file, nullptr, false);
}

TEST(ReferenceTokenizerFiles, EncodeAsTheReferenceLibraryDoes) {
    const Json expected = expected_encodings();
    ASSERT_TRUE(expected.is_object());
    // Unigram with Metaspace and a template; byte-level BPE with RobertaProcessing.
    for (const std::string file : {"unigram_metaspace.json", "roberta_bpe.json"}) {
        auto tokenizer = Tokenizer::from_file(kData / file);
        ASSERT_TRUE(tokenizer.has_value()) << file << ": " << tokenizer.error();
        // The Json is const, and operator[] on a const object requires the key to exist, so this
        // has to come before the lookup below.
        ASSERT_TRUE(expected.contains(file)) << file;
        for (const Json& want : expected[file]) {
            const std::string text = want["text"].get<std::string>();
            // An entry with a "pair" goes through the pair encoding, the others through the single
            // one, both with the default special tokens.
            const auto encoding =
                want.contains("pair")
                    ? tokenizer->encode_pair(text, want["pair"].get<std::string>())
                    : tokenizer->encode(text);
            ASSERT_TRUE(encoding.has_value()) << file << " " << text << ": " << encoding.error();
            EXPECT_EQ(encoding->ids, want["ids"].get<std::vector<std::uint32_t>>())
                << file << " " << want.dump();
            EXPECT_EQ(encoding->tokens, want["tokens"].get<std::vector<std::string>>())
                << file << " " << want.dump();
            EXPECT_EQ(encoding->type_ids, want["typeIds"].get<std::vector<std::uint32_t>>())
                << file << " " << want.dump();
        }
    }
}

TEST(ReferenceTokenizerFiles, MetaspaceOffsetsPointAtTheInput) {
    auto tokenizer = Tokenizer::from_file(kData / "unigram_metaspace.json");
    ASSERT_TRUE(tokenizer.has_value()) << tokenizer.error();
    // Without special tokens only the two words have offsets. "hello" is bytes 0 to 5; the second
    // token starts at the space, byte 5, and ends at 11.
    const auto encoding = tokenizer->encode("hello world", false);
    ASSERT_TRUE(encoding.has_value()) << encoding.error();
    // The space before "world" is its replacement character; the one put before "hello" stands
    // for no input byte.
    EXPECT_EQ(encoding->offsets,
              (std::vector<std::pair<std::size_t, std::size_t>>{{0, 5}, {5, 11}}));
}

TEST(ReferenceTokenizerFiles, RefusesStagesItCannotFollow) {
    std::ifstream file(kData / "unigram_metaspace.json");
    const Json base = Json::parse(file, nullptr, false);
    const Json metaspace = base["pre_tokenizer"];
    // The pointer names the place in the definition to overwrite; the error is compared whole.
    struct Case {
        const char* pointer;
        Json value;
        const char* error;
    };
    const std::vector<Case> cases{
        {"/model/byte_fallback", true, "unsupported Unigram byte_fallback"},
        {"/model/unk_id", 999, "Unigram unknown id 999 is not in the vocabulary"},
        {"/model/vocab", Json::array({Json::array({"a"})}),
         "a Unigram piece is not a text and a score"},
        {"/pre_tokenizer/prepend_scheme", "first", "unsupported Metaspace prepend_scheme first"},
        {"/pre_tokenizer",
         {{"type", "Sequence"}, {"pretokenizers", Json::array({metaspace})}},
         "unsupported Metaspace inside a Sequence"},
        {"/post_processor",
         {{"type", "RobertaProcessing"}, {"cls", {"<s>", 0}}},
         "RobertaProcessing has no sep token"},
    };
    // Each case starts from a fresh copy, so changes do not add up. Assigning through a JSON
    // pointer also creates a key the object lacks.
    for (const Case& c : cases) {
        Json json = base;
        json[Json::json_pointer(c.pointer)] = c.value;
        const auto tokenizer = Tokenizer::from_json(json);
        ASSERT_FALSE(tokenizer.has_value()) << c.pointer;
        EXPECT_EQ(tokenizer.error(), c.error) << c.pointer;
    }

    // Without an unknown token, a character no piece covers cannot be encoded.
    Json no_unknown = base;
    // A null unknown id is accepted on loading; the failure shows only when a text needs it.
    no_unknown["model"]["unk_id"] = nullptr;
    const auto tokenizer = Tokenizer::from_json(no_unknown);
    ASSERT_TRUE(tokenizer.has_value()) << tokenizer.error();
    const auto encoding = tokenizer->encode("qq");
    ASSERT_FALSE(encoding.has_value());
    // The text in the message starts with U+2581 because Metaspace has already put it before the
    // word when the model sees it.
    EXPECT_EQ(encoding.error(), "Unigram cannot tokenise \u2581qq");
}

} // namespace
} // namespace tarn::platform::tokenizer
