/*
 * Checks how a raw chat history request becomes the normalized one that a search runs on. A table
 * compares queries with the words made from them, and further tests cover the text clean-up, the
 * size caps, the result limits, the filters and the reading of a request from JSON.
 * normalize_search_request yields an empty result when nothing can be searched, so the tests
 * assert that it holds a value before they read its fields.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "semantic/history_search/search_request.hpp"

namespace tarn::semantic::history_search {
namespace {

struct TokenCase {
    std::string query;
    // text | like pattern | fts term ("-" for none), per token.
    std::vector<std::string> tokens;
    std::string fts_query; // "-" for none
};

// Joins a token's three forms into one string, so that a single vector comparison checks them and
// a failure prints them together. An absent full-text term becomes "-".
std::string describe(const SearchToken& token) {
    return token.text + " | " + token.like_pattern + " | " + token.fts_term.value_or("-");
}

class QueryTokens : public ::testing::TestWithParam<TokenCase> {};

TEST_P(QueryTokens, BecomeWordsWithTheirFullTextAndPatternForms) {
    const auto& test = GetParam();
    const auto normalized = normalize_search_request({.query = test.query});
    ASSERT_TRUE(normalized) << test.query;
    std::vector<std::string> tokens;
    for (const auto& token : normalized->tokens) {
        tokens.push_back(describe(token));
    }
    EXPECT_EQ(tokens, test.tokens);
    EXPECT_EQ(normalized->fts_query.value_or("-"), test.fts_query);
}

// Repeats collapse regardless of case and the first spelling stays, so "Hello, hello HELLO" is one
// token; "foo*" and "foo" differ in text and stay two, though their terms are equal. A star at the
// end vanishes from the pattern, as the term is a prefix search anyway. A star elsewhere becomes
// %, a run of stars a single one, and the token gets no full-text term, since FTS5 can match a
// prefix but not a gap. The quotes around NEAR make it a word and not an operator.
INSTANTIATE_TEST_SUITE_P(
    Table, QueryTokens,
    ::testing::Values(
        TokenCase{"Hello, hello HELLO", {"Hello | %Hello% | \"Hello\"*"}, "\"Hello\"*"},
        TokenCase{"foo* foo",
                  {"foo* | %foo% | \"foo\"*", "foo | %foo% | \"foo\"*"},
                  "\"foo\"* AND \"foo\"*"},
        TokenCase{"a*", {"a* | %a% | \"a\"*"}, "\"a\"*"},
        TokenCase{"ab*c", {"ab*c | %ab%c% | -"}, "-"}, TokenCase{"*abc", {"*abc | %abc% | -"}, "-"},
        TokenCase{"a**b", {"a**b | %a%b% | -"}, "-"},
        TokenCase{"  what's new?? (part 2) ",
                  {"what | %what% | \"what\"*", "s | %s% | \"s\"*", "new | %new% | \"new\"*",
                   "part | %part% | \"part\"*", "2 | %2% | \"2\"*"},
                  "\"what\"* AND \"s\"* AND \"new\"* AND \"part\"* AND \"2\"*"},
        TokenCase{"\"release\" NEAR(garden) -draft",
                  {"release | %release% | \"release\"*", "NEAR | %NEAR% | \"NEAR\"*",
                   "garden | %garden% | \"garden\"*", "draft | %draft% | \"draft\"*"},
                  "\"release\"* AND \"NEAR\"* AND \"garden\"* AND \"draft\"*"},
        TokenCase{"naïve café",
                  {"naïve | %naïve% | \"naïve\"*", "café | %café% | \"café\"*"},
                  "\"naïve\"* AND \"café\"*"},
        TokenCase{"東京 旅行",
                  {"東京 | %東京% | \"東京\"*", "旅行 | %旅行% | \"旅行\"*"},
                  "\"東京\"* AND \"旅行\"*"},
        TokenCase{"foo_bar%baz",
                  {"foo | %foo% | \"foo\"*", "bar | %bar% | \"bar\"*", "baz | %baz% | \"baz\"*"},
                  "\"foo\"* AND \"bar\"* AND \"baz\"*"}));

TEST(QueryText, KeepsLettersDigitsAndStarsOnly) {
    EXPECT_EQ(normalize_search_text("foo-bar_baz"), "foo bar baz");
    EXPECT_EQ(normalize_search_text("what's new?? (part 2)"), "what s new part 2");
    EXPECT_EQ(normalize_search_text("naïve café"), "naïve café");
    EXPECT_EQ(normalize_search_text("--a*--"), "a*");
    // Separators outside ASCII, broken UTF-8 and a cut-off sequence are dropped like punctuation.
    EXPECT_EQ(normalize_search_text("  \u2014 tea \u2014  "), "tea");
    EXPECT_EQ(normalize_search_text("\u65e5\u672c\u3001\u8a9e"), "\u65e5\u672c \u8a9e");
    // The literal is split because a hex escape takes in the hex digits that follow it, so "ca"
    // would join \xfe. The two invalid bytes give one space.
    EXPECT_EQ(normalize_search_text("tea\xff\xfe" "cake"), "tea cake");
    EXPECT_EQ(normalize_search_text("tea \xe2\x80"), "tea");
    EXPECT_EQ(normalize_search_text("?! ."), "");
}

// Stars survive the text clean-up, as in "a*", but a query of stars alone holds no word and gives
// no request.
TEST(QueryText, NothingSearchableYieldsNoRequest) {
    for (const std::string query : {"", "   ", "***", "?!", "\" * - ( )", "\t\n"}) {
        EXPECT_FALSE(normalize_search_request({.query = query})) << query;
    }
}

TEST(QueryText, IsCutToItsFirst256WordsOf1000Characters) {
    std::string query;
    for (int i = 0; i < 300; ++i) {
        query += "w" + std::to_string(i) + " ";
    }
    std::string long_word;
    for (int i = 0; i < 1500; ++i) {
        long_word += "é";
    }
    struct Case {
        std::string query;
        std::size_t tokens;
        std::string last;
    };
    // Repeats don't use up the 256 places: "w1 w1 w0 w1 w2 ..." still ends at w255. An "é" takes
    // two bytes in UTF-8, so 1000 characters are the first 2000 bytes.
    for (const auto& [text, tokens, last] :
         {Case{query, 256, "w255"}, Case{"w1 w1 " + query, 256, "w255"},
          Case{"tea " + long_word + "*", 2, long_word.substr(0, 2000)}}) {
        const auto normalized = normalize_search_request({.query = text});
        ASSERT_TRUE(normalized);
        ASSERT_EQ(normalized->tokens.size(), tokens);
        EXPECT_EQ(normalized->tokens.back().text, last);
        EXPECT_EQ(normalized->tokens.back().fts_term, "\"" + last + "\"*");
        // The caps apply to the tokens; the query text keeps its full length and loses just its
        // trailing space.
        EXPECT_EQ(normalized->query, text.substr(0, text.find_last_not_of(' ') + 1));
    }
}

TEST(QueryLimits, AreClampedAndSetTheCandidateLimit) {
    struct Case {
        std::optional<std::int64_t> limit;
        std::size_t results;
        std::size_t candidates;
    };
    // Limits are held to 1 to 500 with 20 as the default, and candidates are four times that, up
    // to 500: -3 gives 1 and 4, while 200 gives 200 and 500 instead of 800.
    for (const auto& [limit, results, candidates] :
         {Case{std::nullopt, 20, 80}, Case{0, 1, 4}, Case{-3, 1, 4}, Case{5, 5, 20},
          Case{200, 200, 500}, Case{1000, 500, 500}}) {
        const auto normalized = normalize_search_request({.query = "x", .limit = limit});
        ASSERT_TRUE(normalized);
        EXPECT_EQ(normalized->limit, results) << limit.value_or(-999);
        EXPECT_EQ(normalized->candidate_limit, candidates) << limit.value_or(-999);
    }
}

TEST(QueryFilters, AreTrimmedCheckedAndFreedOfRepeats) {
    // The single id joins the list after trimming, so " c1 " and "c1" are one entry. Role names
    // are compared with their case, which drops "User"; unknown values such as "tool" and "file"
    // are dropped without failing the request.
    const auto normalized = normalize_search_request({
        .query = "x",
        .conversation_id = " c1 ",
        .conversation_ids = std::vector<std::string>{"c1", "", "c2"},
        .roles = std::vector<std::string>{"User", " assistant", "assistant", "tool"},
        .source_kinds = std::vector<std::string>{"summary", "file"},
        .created_after = "   ",
        .folder_id = " f1 ",
        .session_kinds = std::vector<std::string>{"bot", " ", "bot"},
    });
    ASSERT_TRUE(normalized);
    EXPECT_EQ(normalized->conversation_ids, (std::vector<std::string>{"c1", "c2"}));
    EXPECT_EQ(normalized->roles, (std::vector<std::string>{"assistant"}));
    EXPECT_EQ(normalized->source_kinds, (std::vector<std::string>{"summary"}));
    EXPECT_EQ(normalized->session_kinds, (std::vector<std::string>{"bot"}));
    EXPECT_FALSE(normalized->created_after);
    EXPECT_EQ(normalized->folder_id, "f1");
    EXPECT_EQ(normalized->mode, SearchMode::Hybrid);
    EXPECT_FALSE(normalized->include_content);
}

TEST(QueryRecord, ReadsTheModeAndRefusesAnUnknownOne) {
    // Unknown keys such as "other" are ignored.
    const auto keyword = json::read<ChatHistorySearchRequest>(
        Json{{"query", "x"}, {"searchMode", "keyword"}, {"other", 1}});
    ASSERT_TRUE(keyword) << keyword.error();
    EXPECT_EQ(keyword->search_mode, SearchMode::Keyword);
    const auto as_object = json::read<ChatHistorySearchRequest>(
        Json{{"query", "x"}, {"searchMode", {{"semantic", nullptr}}}});
    ASSERT_TRUE(as_object) << as_object.error();
    EXPECT_EQ(as_object->search_mode, SearchMode::Semantic);

    const auto unknown =
        json::read<ChatHistorySearchRequest>(Json{{"query", "x"}, {"searchMode", "fuzzy"}});
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(),
              "unknown variant `fuzzy`, expected `hybrid`, `keyword` or `semantic`");
    const auto missing = json::read<ChatHistorySearchRequest>(Json{{"limit", 3}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "missing field `query`");
}

} // namespace
} // namespace tarn::semantic::history_search
