/*
 * Tests the encoding of single texts with the WordPiece model of the shared fixture, then the
 * loading and refusal of definitions and files. Tests take the fixture's definition as it is or
 * change a copy, build a Tokenizer and compare tokens, ids or byte offsets. Expected ids are
 * looked up in the vocabulary of the definition, so the tables hold only tokens. The last test
 * stands outside the fixture: it loads a huge file under a memory limit and needs no model.
 */
#include "platform/tokenizer/tokenizer.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include <fmt/format.h>

#include "embedding_tokenizer_fixture.hpp"
#include "platform/json/strict_parse.hpp"
#include "support/files.hpp"
#include "support/memory_limit.hpp"

namespace tarn::platform::tokenizer {
namespace {

using testing::TempDir;
using TokenizerTest = EmbeddingTokenizerTest;

// The tokens include the [CLS] and [SEP] that frame the text.
struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> tokens;
};

// A piece starting with ## continues the word before it, so "catsed" is "cats" and "##ed". If some
// part of a word matches no piece, the word gives a single [UNK] and none of its pieces. A dropped
// control character does not split: in the "hello" case the tab after it does.
const std::vector<Case> reference_encodings = {
    {"words and punctuation", "Hello, World!", {"[CLS]", "hello", ",", "world", "!", "[SEP]"}},
    {"accents stripped with lower case",
     "Café naïve RÉSUMÉ",
     {"[CLS]", "cafe", "naive", "resume", "[SEP]"}},
    {"unknown word", "zzzq cats", {"[CLS]", "[UNK]", "cats", "[SEP]"}},
    {"word pieces",
     "tokenizer embedding catsed",
     {"[CLS]", "token", "##izer", "embed", "##ding", "cats", "##ed", "[SEP]"}},
    {"a word with an unmatched part is unknown whole", "unbelievable", {"[CLS]", "[UNK]", "[SEP]"}},
    {"CJK ideographs split, kana kept as a word",
     "東京に猫",
     {"[CLS]", "東", "京", "[UNK]", "猫", "[SEP]"}},
    {"punctuation splits inside words",
     "run's-dog...cat",
     {"[CLS]", "run", "'", "s", "-", "dog", ".", ".", ".", "cat", "[SEP]"}},
    {"control and format characters dropped, white space split",
     "hello\x01\tworld\u200b\n",
     {"[CLS]", "hello", "world", "[SEP]"}},
    {"added tokens kept whole",
     "hello [MASK] world",
     {"[CLS]", "hello", "[MASK]", "world", "[SEP]"}},
    {"a word past the length limit is unknown", std::string(101, 'a'), {"[CLS]", "[UNK]", "[SEP]"}},
    {"empty text", "", {"[CLS]", "[SEP]"}},
};

TEST_F(TokenizerTest, EncodesTheFixtureVocabularyAsTheReferenceEncodings) {
    const Tokenizer tokenizer = load();
    for (const Case& expected : reference_encodings) {
        // Names the case in the output of a failure within this pass of the loop.
        SCOPED_TRACE(expected.name);
        auto encoding = tokenizer.encode(expected.text);
        ASSERT_TRUE(encoding.has_value()) << encoding.error();
        EXPECT_EQ(encoding->tokens, expected.tokens);
        // Built from the expected tokens, not from the encoded ones, so the ids are checked on
        // their own.
        std::vector<std::uint32_t> ids;
        for (const std::string& token : expected.tokens) {
            ids.push_back(vocab_id(token));
        }
        EXPECT_EQ(encoding->ids, ids);
        // A single text has type 0 throughout, and the mask is 1 throughout as nothing is padded.
        EXPECT_EQ(encoding->type_ids, std::vector<std::uint32_t>(ids.size(), 0));
        EXPECT_EQ(encoding->attention_mask, std::vector<std::uint32_t>(ids.size(), 1));
    }
}

// Offsets count bytes of the text as given, not of its normalized form, so a caller can cut the
// original with them.
TEST_F(TokenizerTest, OffsetsAddressTheTextThroughTheNormalizer) {
    using Offsets = std::vector<std::pair<std::size_t, std::size_t>>;
    const Tokenizer tokenizer = load();
    // "É" lower-cased without its accent, the ideographs spaced apart, a control character dropped.
    const auto encoding = tokenizer.encode("Café,\x01 東京 [MASK] cats");
    ASSERT_TRUE(encoding.has_value()) << encoding.error();
    EXPECT_EQ(encoding->tokens, (std::vector<std::string>{"[CLS]", "cafe", ",", "東", "京",
                                                          "[MASK]", "cats", "[SEP]"}));
    // "Café" fills bytes 0 to 5, as its last letter takes two. The comma is byte 5, the dropped
    // character byte 6 and a space byte 7. The ideographs take three bytes each, from 8 and from
    // 11. [MASK] runs from 15 to 21 and "cats" from 22 to 26. [CLS] and [SEP] stand for no text
    // and have {0, 0}.
    EXPECT_EQ(encoding->offsets,
              (Offsets{{0, 0}, {0, 5}, {5, 6}, {8, 11}, {11, 14}, {15, 21}, {22, 26}, {0, 0}}));
}

TEST_F(TokenizerTest, TruncationKeepsTheBeginningAndCountsTheSpecialTokens) {
    Tokenizer tokenizer = load();
    // Of the 5 tokens, [CLS] and [SEP] take two, which leaves three words.
    ASSERT_TRUE(tokenizer.set_truncation(5).has_value());
    auto encoding = tokenizer.encode("the quick brown fox jumps");
    ASSERT_TRUE(encoding.has_value());
    EXPECT_EQ(encoding->tokens,
              (std::vector<std::string>{"[CLS]", "the", "quick", "brown", "[SEP]"}));

    // A length below the number of special tokens is refused by the setter itself, before any text
    // is encoded.
    auto refused = tokenizer.set_truncation(1);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "truncation length 1 leaves no room for the 2 special tokens");
}

TEST_F(TokenizerTest, EncodesWithoutSpecialTokensWhenAsked) {
    const Tokenizer tokenizer = load();
    auto encoding = tokenizer.encode("cats sat", false);
    ASSERT_TRUE(encoding.has_value());
    EXPECT_EQ(encoding->tokens, (std::vector<std::string>{"cats", "sat"}));
}

// An absent token gives nullopt, not the id of [UNK], so a caller can tell the two apart.
TEST_F(TokenizerTest, FindsTheIdsOfVocabularyAndAddedTokens) {
    const Tokenizer tokenizer = load();
    EXPECT_EQ(tokenizer.token_to_id("[PAD]"), vocab_id("[PAD]"));
    EXPECT_EQ(tokenizer.token_to_id("world"), vocab_id("world"));
    EXPECT_EQ(tokenizer.token_to_id("no-such-token"), std::nullopt);
}

TEST_F(TokenizerTest, ReadsTheOtherFormsOfItsStages) {
    Json bert_processing = definition();
    bert_processing["post_processor"] = {{"type", "BertProcessing"},
                                         {"sep", {"[SEP]", vocab_id("[SEP]")}},
                                         {"cls", {"[CLS]", vocab_id("[CLS]")}}};
    // A length in the definition works without a call to set_truncation: 4 less the two special
    // tokens leaves "cats sat".
    bert_processing["truncation"] = {{"max_length", 4}};
    auto framed = Tokenizer::from_json(bert_processing);
    ASSERT_TRUE(framed.has_value()) << framed.error();
    EXPECT_EQ(framed->encode("cats sat on the mat")->tokens,
              (std::vector<std::string>{"[CLS]", "cats", "sat", "[SEP]"}));

    Json keep_accents = definition();
    // With its accent kept, the word no longer matches the "cafe" of the vocabulary and becomes
    // [UNK].
    keep_accents["normalizer"]["strip_accents"] = false;
    auto accented = Tokenizer::from_json(keep_accents);
    ASSERT_TRUE(accented.has_value());
    EXPECT_EQ(accented->encode("Café")->tokens,
              (std::vector<std::string>{"[CLS]", "[UNK]", "[SEP]"}));

    Json bare = definition();
    // Without a normalizer "Cats" keeps its capital and is unknown, while "sat" still matches.
    // Without a post-processor no special tokens are added, even though they are on by default.
    bare["normalizer"] = nullptr;
    bare["post_processor"] = nullptr;
    auto plain = Tokenizer::from_json(bare);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->encode("Cats sat")->tokens, (std::vector<std::string>{"[UNK]", "sat"}));
}

// Errors come back as values with a text. A wrong definition names the field's value, and a file
// error names the file.
TEST_F(TokenizerTest, RefusesDefinitionsItCannotRead) {
    Json bpe = definition();
    bpe["model"]["type"] = "WordLevel";
    auto unsupported = Tokenizer::from_json(bpe);
    ASSERT_FALSE(unsupported.has_value());
    EXPECT_EQ(unsupported.error(), "unsupported model type WordLevel");

    Json no_unknown = definition();
    // The unknown token must itself have an id, so a name outside the vocabulary is refused on
    // loading, not at the first unknown word.
    no_unknown["model"]["unk_token"] = "[NOPE]";
    auto unknown = Tokenizer::from_json(no_unknown);
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error(), "WordPiece unknown token [NOPE] is not in the vocabulary");

    const TempDir folder("tarn-tokenizer-bad");
    // The stream is a temporary that closes at the end of the statement, so the cut-off text is on
    // disk before it is read.
    std::ofstream(folder.path() / "tokenizer.json") << "{\"model\": ";
    auto broken = Tokenizer::from_file(folder.path() / "tokenizer.json");
    ASSERT_FALSE(broken.has_value());
    // Only the beginning is compared; what follows the colon is the detail of the parse error.
    EXPECT_TRUE(broken.error().starts_with((folder.path() / "tokenizer.json").string() +
                                           " is not valid JSON: "))
        << broken.error();

    auto missing = Tokenizer::from_file(folder.path() / "absent.json");
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().starts_with("could not read ")) << missing.error();
}

TEST(TokenizerFile, IsRefusedPastTheJsonReadersBoundWithoutBeingReadWhole) {
    const TempDir folder("tarn-tokenizer-huge");
    const auto file = folder.path() / "tokenizer.json";
    testing::write_file(file, "{");
    // Grows the file to 4 GiB without writing the content; the added bytes read as zeros. The
    // shift is done in uintmax_t because 4 << 30 does not fit in 32 bits.
    std::filesystem::resize_file(file, std::uintmax_t{4} << 30U);
    // 512 MiB is an eighth of the file's size, so a reader that loaded it whole would run out of
    // memory.
    const auto answer = testing::run_with_memory_limit(512U << 20U, [&file] {
        const auto tokenizer = Tokenizer::from_file(file);
        // Both outcomes become a string, so an unexpected success shows up as "read" in the
        // comparison below.
        return tokenizer ? std::string("read") : tokenizer.error();
    });
    ASSERT_TRUE(answer) << answer.error();
    // The size reported is one byte past the limit, not 4 GiB: reading stops as soon as the text
    // is known to be too long.
    EXPECT_EQ(*answer, fmt::format("{} is not valid JSON: JSON text of {} bytes exceeds the limit "
                                   "of {} bytes",
                                   file.string(), json::kMaxTextBytes + 1, json::kMaxTextBytes));
}

} // namespace
} // namespace tarn::platform::tokenizer
