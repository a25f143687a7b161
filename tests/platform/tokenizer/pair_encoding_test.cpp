/*
 * Checks how a tokenizer encodes two texts as one sequence: the special tokens around them, the
 * type ids that tell them apart, the cut to a maximum length, and batches compared with single
 * calls. The suite writes the model folder once and keeps its parsed tokenizer.json. Each test
 * builds its own Tokenizer from that definition or from an altered copy, so a truncation length
 * set in one test does not reach the next. Expected ids come from the vocabulary in the same
 * definition.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/tokenizer/tokenizer.hpp"
#include "support/embedding_model.hpp"
#include "support/temp_dir.hpp"

namespace tarn::platform::tokenizer {
namespace {

using testing::TempDir;
using Tokens = std::vector<std::string>;

// n times the word, blank separated.
std::string words(const char* word, std::size_t n) {
    // With n = 0 the text is empty; with n = 3 it is "cat cat cat", with no blank at either end.
    std::string text;
    for (std::size_t i = 0; i < n; ++i) {
        text += (i == 0 ? "" : " ") + std::string(word);
    }
    return text;
}

// Shares one folder and one parsed definition among the tests. A test that needs another
// definition copies the Json first, since a change to the shared one would carry over to later
// tests.
class PairEncoding : public ::testing::Test {
protected:
    // Runs once, before the first test. The model has to be written before its tokenizer.json can
    // be opened.
    static void SetUpTestSuite() {
        folder_ = new TempDir("tarn-tokenizer-pairs");
        testing::write_embedding_model(folder_->path());
        std::ifstream file(folder_->path() / "tokenizer.json");
        definition_ = new Json(Json::parse(file));
    }
    // Both pointers are raw and static, so they are freed here, after the last test.
    static void TearDownTestSuite() {
        delete definition_;
        delete folder_;
    }

    // The default argument is evaluated at each call, so it reads definition_ after the suite's
    // set-up has filled it. EXPECT is used because ASSERT returns without a value, which a
    // function with a result cannot do.
    static Tokenizer load(const Json& definition = *definition_) {
        auto tokenizer = Tokenizer::from_json(definition);
        EXPECT_TRUE(tokenizer.has_value()) << tokenizer.error();
        return std::move(*tokenizer);
    }

    // at() throws on a missing key, so a token misspelt in a test fails there and is not compared
    // with a made-up id.
    static std::uint32_t vocab_id(const std::string& token) {
        return definition_->at("model").at("vocab").at(token).get<std::uint32_t>();
    }

    static TempDir* folder_;
    static Json* definition_;
};

TempDir* PairEncoding::folder_ = nullptr;
Json* PairEncoding::definition_ = nullptr;

// The first five tokens, [CLS] to the first [SEP], have type 0; "the", "dog" and the closing [SEP]
// have type 1. Both kinds of post-processor must give this same result.
TEST_F(PairEncoding, FramesThePairWithThePairTemplateAndItsTypeIds) {
    // Names the same two special tokens through BertProcessing, which carries their ids with them,
    // here taken from the vocabulary.
    Json bert_processing = *definition_;
    bert_processing["post_processor"] = {{"type", "BertProcessing"},
                                         {"sep", {"[SEP]", vocab_id("[SEP]")}},
                                         {"cls", {"[CLS]", vocab_id("[CLS]")}}};
    for (const Json& definition : {*definition_, bert_processing}) {
        const Tokenizer tokenizer = load(definition);
        const auto encoding = tokenizer.encode_pair("Cats sat.", "the dog");
        ASSERT_TRUE(encoding.has_value()) << encoding.error();
        EXPECT_EQ(encoding->tokens,
                  (Tokens{"[CLS]", "cats", "sat", ".", "[SEP]", "the", "dog", "[SEP]"}));
        EXPECT_EQ(encoding->type_ids, (std::vector<std::uint32_t>{0, 0, 0, 0, 0, 1, 1, 1}));
        EXPECT_EQ(encoding->attention_mask, std::vector<std::uint32_t>(8, 1));
        // The tokens were compared above, so looking up their ids checks that ids and tokens agree
        // place by place.
        std::vector<std::uint32_t> ids;
        for (const auto& token : encoding->tokens) {
            ids.push_back(vocab_id(token));
        }
        EXPECT_EQ(encoding->ids, ids);
    }
}

// Neither [CLS] nor [SEP] appears, although special tokens were not switched off: with no form for
// a pair, the two texts simply follow each other.
TEST_F(PairEncoding, WithoutAPairFormThePairIsJoinedTheSecondOfTypeOne) {
    Json single_only = *definition_;
    single_only["post_processor"].erase("pair");
    Json bare = *definition_;
    bare["post_processor"] = nullptr;
    for (const auto& tokenizer : {load(single_only), load(bare)}) {
        const auto encoding = tokenizer.encode_pair("cats sat", "dog");
        ASSERT_TRUE(encoding.has_value()) << encoding.error();
        EXPECT_EQ(encoding->tokens, (Tokens{"cats", "sat", "dog"}));
        EXPECT_EQ(encoding->type_ids, (std::vector<std::uint32_t>{0, 0, 1}));
    }
    // Here the pair form exists but special tokens are declined. The type ids still mark where the
    // second text begins.
    const auto plain = load().encode_pair("cats", "dog", false);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->tokens, (Tokens{"cats", "dog"}));
    EXPECT_EQ(plain->type_ids, (std::vector<std::uint32_t>{0, 1}));
}

TEST_F(PairEncoding, TruncationCutsTheLongerSequenceFirstFromItsEnd) {
    // Lengths are in words, and "cat" and "dog" are one token each, so they count tokens as well.
    struct Case {
        std::size_t first;
        std::size_t second;
        std::size_t max_length;
        std::size_t kept_first;
        std::size_t kept_second;
    };
    // Three of each limit go to [CLS] and the two [SEP].
    const std::vector<Case> cases = {
        {3, 2, 10, 3, 2},  {10, 2, 10, 5, 2}, {2, 10, 10, 2, 5},  {10, 10, 10, 3, 4},
        {10, 6, 10, 4, 3}, {6, 10, 10, 3, 4}, {4, 3, 10, 4, 3},   {5, 3, 10, 4, 3},
        {0, 9, 8, 0, 5},   {9, 9, 3, 0, 0},   {10, 10, 11, 4, 4},
    };
    Tokenizer tokenizer = load();
    for (const Case& expected : cases) {
        ASSERT_TRUE(tokenizer.set_truncation(expected.max_length).has_value());
        const auto encoding =
            tokenizer.encode_pair(words("cat", expected.first), words("dog", expected.second));
        ASSERT_TRUE(encoding.has_value()) << encoding.error();
        // Both [SEP] stay even when a text keeps nothing, so 9 + 9 in 3 expects [CLS] [SEP] [SEP].
        Tokens tokens{"[CLS]"};
        tokens.insert(tokens.end(), expected.kept_first, "cat");
        tokens.push_back("[SEP]");
        tokens.insert(tokens.end(), expected.kept_second, "dog");
        tokens.push_back("[SEP]");
        EXPECT_EQ(encoding->tokens, tokens)
            << expected.first << " + " << expected.second << " in " << expected.max_length;
    }
    // The first sequence's ending goes, its beginning stays.
    ASSERT_TRUE(tokenizer.set_truncation(6).has_value());
    // A limit of 6 leaves 3 tokens: one for "dog", two for the first text.
    EXPECT_EQ(tokenizer.encode_pair("the quick brown fox", "dog")->tokens,
              (Tokens{"[CLS]", "the", "quick", "[SEP]", "dog", "[SEP]"}));

    // The setter accepts 2, which is enough for the two special tokens of a single text. A pair
    // needs three, so the refusal comes only when one is encoded.
    ASSERT_TRUE(tokenizer.set_truncation(2).has_value());
    const auto refused = tokenizer.encode_pair("cat", "dog");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "truncation length 2 leaves no room for the 3 special tokens");
}

TEST_F(PairEncoding, ManyPairsOfOneFirstTextEncodeAsEachPairAlone) {
    Tokenizer tokenizer = load();
    ASSERT_TRUE(tokenizer.set_truncation(12).has_value());
    const std::string first = words("cat", 20);
    // With 9 tokens to share, 20 cats keep 8 beside one dog, 6 beside three, 4 beside thirty and 9
    // beside the empty text.
    const std::vector<std::string> seconds{"dog", words("dog", 3), words("dog", 30), ""};
    const auto together = tokenizer.encode_pairs(first, seconds);
    ASSERT_TRUE(together.has_value()) << together.error();
    // Stops the test on a wrong count, since the loop indexes the result by the position of each
    // second text.
    ASSERT_EQ(together->size(), seconds.size());
    for (std::size_t i = 0; i < seconds.size(); ++i) {
        const auto alone = tokenizer.encode_pair(first, seconds[i]);
        ASSERT_TRUE(alone.has_value());
        EXPECT_EQ((*together)[i].tokens, alone->tokens) << i;
        EXPECT_EQ((*together)[i].type_ids, alone->type_ids) << i;
        EXPECT_EQ((*together)[i].ids, alone->ids) << i;
    }
    EXPECT_EQ((*together)[2].tokens.size(), 12u);
}

TEST_F(PairEncoding, RefusesTextThatIsNotUtf8) {
    const Tokenizer tokenizer = load();
    // \xC3 opens a two-byte character that never ends, and \xFF occurs nowhere in UTF-8. The bad
    // text is first in one pair and second in the other.
    for (const auto& [first, second] :
         {std::pair<std::string, std::string>{"caf\xC3", "dog"}, {"cat", "\xFF"}}) {
        const auto refused = tokenizer.encode_pair(first, second);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error(), "the text is not valid UTF-8");
    }
    // One bad second text refuses the whole batch, the good one included.
    EXPECT_FALSE(tokenizer.encode_pairs("cat", {"dog", "\xC3"}).has_value());
}

} // namespace
} // namespace tarn::platform::tokenizer
