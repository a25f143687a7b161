/*
 * Builds small byte-level BPE tokenizers and checks their tokens, ids, byte offsets and windows.
 * Text is first split into words by a regular expression, the bytes of a word are then written as
 * letters of a 256-character alphabet, and ranked merges join neighbouring letters within the
 * word. Most tests load an in-memory definition so that vocabulary and merges are known exactly;
 * the last one reads a tokenizer file from a model written to a temporary directory.
 */
#include <gtest/gtest.h>

#include "platform/tokenizer/byte_level.hpp"
#include "platform/tokenizer/split.hpp"
#include "platform/tokenizer/tokenizer.hpp"
#include "support/privacy_model.hpp"
#include "support/temp_dir.hpp"

namespace tarn::platform::tokenizer {
namespace {

using Offsets = std::vector<std::pair<std::size_t, std::size_t>>;

// A byte-level BPE definition: the GPT-style split with its look-ahead, then the byte alphabet.
Json definition(Json merges, Json vocab_extra = Json::object()) {
    Json vocab = Json::object();
    const auto& alphabet = byte_level_alphabet();
    // A single byte gets its own value as its id, so a text without merges still has a token for
    // everything. Extra tokens take ids from 256 up to stay clear of these.
    for (unsigned byte = 0; byte < 256; ++byte) {
        vocab[alphabet[byte]] = byte;
    }
    for (const auto& [token, id] : vocab_extra.items()) {
        vocab[token] = id;
    }
    return {
        {"normalizer", nullptr},
        {"pre_tokenizer",
         {{"type", "Sequence"},
          {"pretokenizers",
           {{{"type", "Split"},
             {"pattern",
              {{"Regex",
                R"([^\r\n\p{L}\p{N}]?\p{L}+|\p{N}{1,3}| ?[^\s\p{L}\p{N}]+[\r\n]*|\s*[\r\n]+|\s+(?!\S)|\s+)"}}},
             {"behavior", "Isolated"},
             {"invert", false}},
            {{"type", "ByteLevel"}, {"add_prefix_space", false}, {"use_regex", false}}}}}},
        {"post_processor", {{"type", "ByteLevel"}}},
        {"model",
         {{"type", "BPE"},
          {"unk_token", nullptr},
          {"continuing_subword_prefix", ""},
          {"vocab", vocab},
          {"merges", merges}}}};
}

TEST(ByteLevelBpe, MergesByRankAndReportsByteOffsets) {
    // "Ġh" + "i" first (rank 0), then "Ġhi" + "!"… only ranked pairs join.
    const Json json = definition(Json::array({"Ġ h", "Ġh i", std::vector<std::string>{"a", "b"}}),
                                 {{"Ġh", 256}, {"Ġhi", 257}, {"ab", 258}});
    // The merges come in both accepted forms, a string with a blank between the parts and a list
    // of two. The "Ġ" in them is the alphabet's letter for a space.
    auto tokenizer = Tokenizer::from_json(json);
    ASSERT_TRUE(tokenizer.has_value()) << tokenizer.error();
    const auto encoding = tokenizer->encode("ab hi é🙂");
    ASSERT_TRUE(encoding.has_value()) << encoding.error();
    // A word keeps the space before it, so "Ġhi" covers bytes 2 to 5. No merge covers the rest, so
    // "é" falls into two tokens and the emoji into four, with offsets that count bytes and lie
    // inside characters.
    EXPECT_EQ(encoding->tokens,
              (std::vector<std::string>{"ab", "Ġhi", "Ġ", "Ã", "©", "ð", "Ł", "Ļ", "Ĥ"}));
    EXPECT_EQ(
        encoding->offsets,
        (Offsets{{0, 2}, {2, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 10}, {10, 11}, {11, 12}}));
    EXPECT_EQ(encoding->ids[1], 257U);
}

TEST(ByteLevelBpe, ASpaceRunLeavesItsLastSpaceToTheWordAfterIt) {
    auto split = SplitPreTokenizer::create(
        R"([^\r\n\p{L}\p{N}]?\p{L}+|\p{N}{1,3}| ?[^\s\p{L}\p{N}]+[\r\n]*|\s*[\r\n]+|\s+(?!\S)|\s+)",
        SplitBehavior::Isolated);
    ASSERT_TRUE(split.has_value()) << split.error();
    // At three spaces the look-ahead refuses a run that ends right before "b", so the match gives
    // one space back, and that space joins the word as " b". The two spaces at the end have
    // nothing after them and stay together.
    EXPECT_EQ(split->split("a   b\n\n c  "),
              (std::vector<std::string_view>{"a", "  ", " b", "\n\n", " c", "  "}));
    EXPECT_EQ(split->split(" x"), (std::vector<std::string_view>{" x"}));
    // White space is Unicode's, as in the tokenizers' own expressions: U+3000 too.
    EXPECT_EQ(split->split("a\u3000\u3000b"),
              (std::vector<std::string_view>{"a", "\u3000", "\u3000b"}));
    // Bytes no alternative matches stay words of their own.
    EXPECT_EQ(split->split("\xff\xfe Alice"),
              (std::vector<std::string_view>{"\xff\xfe", " Alice"}));
    // A pattern that is only a positive look-ahead is refused on creation, before any text is
    // split.
    EXPECT_FALSE(SplitPreTokenizer::create("(?=x)", SplitBehavior::Isolated).has_value());
}

TEST(ByteLevelBpe, LongTextsComeInOverlappingWindows) {
    // With no merges one "x" is one token, so token positions and byte offsets are the same
    // numbers below.
    auto tokenizer = Tokenizer::from_json(definition(Json::array()));
    ASSERT_TRUE(tokenizer.has_value());
    // Ten tokens with three shared between neighbours move the window on by 10 - 3 = 7, giving 0
    // to 10, 7 to 17 and 14 to 24. The first is the encoding itself, and the others are in
    // overflowing.
    ASSERT_TRUE(tokenizer->set_truncation(10, 3).has_value());
    const auto encoding = tokenizer->encode(std::string(24, 'x'));
    ASSERT_TRUE(encoding.has_value());
    ASSERT_EQ(encoding->ids.size(), 10U);
    // Windows start at 0, 7, 14 (the last reaching the end).
    ASSERT_EQ(encoding->overflowing.size(), 2U);
    EXPECT_EQ(encoding->overflowing[0].offsets.front().first, 7U);
    EXPECT_EQ(encoding->overflowing[1].offsets.front().first, 14U);
    EXPECT_EQ(encoding->overflowing[1].offsets.back().second, 24U);
    // An overlap as long as the window would never move forward, so it is refused.
    EXPECT_FALSE(tokenizer->set_truncation(10, 10).has_value());
    // Without a stride what is cut off is dropped.
    ASSERT_TRUE(tokenizer->set_truncation(10).has_value());
    const auto cut = tokenizer->encode(std::string(24, 'x'));
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(cut->ids.size(), 10U);
    EXPECT_TRUE(cut->overflowing.empty());
}

TEST(ByteLevelBpe, ReadsTheTestBundlesTokenizer) {
    const testing::TempDir dir("tarn-bpe");
    testing::write_privacy_model(dir.path());
    auto tokenizer = Tokenizer::from_file(dir.path() / "tokenizer.json");
    ASSERT_TRUE(tokenizer.has_value()) << tokenizer.error();
    const auto encoding = tokenizer->encode("call John Smith");
    ASSERT_TRUE(encoding.has_value());
    // "call" has no merges in this model and falls into letters, while both names are whole
    // tokens. The last offsets start at 9, the space before "Smith", not at its first letter.
    EXPECT_EQ(encoding->tokens, (std::vector<std::string>{"c", "a", "l", "l", "ĠJohn", "ĠSmith"}));
    EXPECT_EQ(encoding->offsets.back(), (std::pair<std::size_t, std::size_t>{9, 15}));
}

} // namespace
} // namespace tarn::platform::tokenizer
