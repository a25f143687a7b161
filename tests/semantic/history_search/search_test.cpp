/*
 * Runs chat history searches against a real SQLite database and checks which messages come back,
 * in what order, with what score and by which kind of match. A request is normalized first and
 * then searched on the database's connection, together with two memos and, in some tests, prepared
 * semantic candidates. The shared fixture fills a small set of chats whose words overlap on
 * purpose; tests that need many messages build a database of their own. Expected scores depend on
 * the fixture's texts, pins and summary flags, so a change to a fixture row can shift results in
 * many tests.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "history_db.hpp"
#include "semantic/history_search/search.hpp"

namespace tarn::semantic::history_search {
namespace {

using testing::ChatRow;
using testing::HistoryDb;
using testing::MessageRow;

// Several chats whose words overlap, one of them a Davir refresh result.
class HistorySearch : public ::testing::Test {
protected:
    void SetUp() override {
        db_.add_folder("f-home");
        db_.add_chat({.id = "garden",
                      .title = "Garden plan",
                      .updated_at = "2025-03-01T00:00:00Z",
                      .folder_id = "f-home"});
        db_.add_message({.id = "g1",
                         .conversation_id = "garden",
                         .role = "user",
                         .content = "We made a garden plan for spring",
                         .sequence = 1});
        db_.add_message({.id = "g2",
                         .conversation_id = "garden",
                         .role = "assistant",
                         .content = "Plant tomatoes after the frost",
                         .sequence = 2});
        db_.add_chat({.id = "release",
                      .title = "Release notes",
                      .updated_at = "2025-02-01T00:00:00Z",
                      .pinned_at = "2025-02-02T00:00:00Z"});
        db_.add_message({.id = "r1",
                         .conversation_id = "release",
                         .role = "user",
                         .content = "What did we decide about the release plan?",
                         .sequence = 1});
        db_.add_message({.id = "r2",
                         .conversation_id = "release",
                         .role = "assistant",
                         .content = "The release ships on Friday",
                         .sequence = 2});
        // The one summary in the shared data, in the one pinned chat. It holds both "release" and
        // "garden", so it also turns up in searches aimed at the garden chat.
        db_.add_message({.id = "r3",
                         .conversation_id = "release",
                         .role = "assistant",
                         .content = "Summary: release on Friday, garden later",
                         .sequence = 3,
                         .summary = true});
        // A title of blanks stands for an untitled chat, which a result shows as "New
        // Conversation".
        db_.add_chat({.id = "untitled", .title = "  ", .updated_at = "2025-01-15T00:00:00Z"});
        db_.add_message({.id = "u1",
                         .conversation_id = "untitled",
                         .role = "user",
                         .content = "naïve café notes 😀",
                         .sequence = 1});
        db_.add_message({.id = "u2",
                         .conversation_id = "untitled",
                         .role = "assistant",
                         .content = "東京 travel plan",
                         .sequence = 2});
        db_.add_chat({.id = "misc", .title = "Misc", .updated_at = "2025-01-10T00:00:00Z"});
        // The capital X lets "ab*c" match through its gap, and lets "bx" show that patterns ignore
        // case.
        db_.add_message({.id = "w1",
                         .conversation_id = "misc",
                         .role = "user",
                         .content = "abXc token",
                         .sequence = 1});
        db_.add_chat(
            {.id = "pulse", .title = "Garden digest", .updated_at = "2025-04-01T00:00:00Z"});
        // This text holds "garden" twice and "plan" once, so the message would match several of
        // the queries below if its chat were not hidden.
        db_.add_message({.id = "p1",
                         .conversation_id = "pulse",
                         .role = "assistant",
                         .content = "garden garden plan",
                         .sequence = 1});
        // This dispatch is what marks the chat as a refresh result. Without it p1 would be an
        // ordinary match for "garden plan".
        db_.add_pulse_result("pulse");
    }

    // Normalizes and runs a request as one step. A query with nothing searchable gives an empty
    // list and not an error, which is why blank and punctuation queries can be compared with an
    // empty expectation. A null `semantic` means that no semantic candidates are handed over.
    Result<std::vector<ChatHistorySearchResult>>
    search(ChatHistorySearchRequest request, const SemanticCandidates* semantic = nullptr) {
        const auto normalized = normalize_search_request(request);
        if (!normalized) {
            return std::vector<ChatHistorySearchResult>{};
        }
        return search_chat_history_on_connection(db_.connection(), pulse_, titles_, *normalized,
                                                 semantic);
    }

    // "{message}:{match kind}:{score}" per result, best first.
    std::vector<std::string> ranked(ChatHistorySearchRequest request,
                                    const SemanticCandidates* semantic = nullptr) {
        const auto results = search(std::move(request), semantic);
        // EXPECT and not ASSERT, because a GoogleTest ASSERT can't be used in a function that
        // returns a value. The value_or below then turns a failed search into an empty list, so
        // the test goes on without reading a missing value.
        EXPECT_TRUE(results) << results.error();
        std::vector<std::string> out;
        for (const auto& result : results.value_or(std::vector<ChatHistorySearchResult>{})) {
            // fmt writes a whole number without decimals, so expectations read 129 but also 66.5.
            out.push_back(fmt::format("{}:{}:{}", result.message_id,
                                      match_kind_text(result.match_kind), result.score));
        }
        return out;
    }

    HistoryDb db_;
    // Both memos live as long as the fixture and are passed to each search of a test. Searches
    // after the first therefore run with whatever the earlier ones left in them, which the tests
    // that change data between searches rely on.
    PulseConversationsMemo pulse_;
    ChatTitlesMemo titles_;
};

struct RankingCase {
    // Becomes part of the test's name, so it has to be unique in the table and made of letters,
    // digits and underscores.
    std::string name;
    ChatHistorySearchRequest request;
    std::vector<std::string> expected;
};

// HistorySearch already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class HistorySearchRanking : public HistorySearch,
                             public ::testing::WithParamInterface<RankingCase> {};

TEST_P(HistorySearchRanking, OrdersTheMergedBranchesOnOneScale) {
    EXPECT_EQ(ranked(GetParam().request), GetParam().expected);
}

// A message appears once, under its best row, even when several branches find it. Query words
// match as prefixes, so "plan" finds g2 by its "Plant" as well as g1. In "title_and_text" the
// title match has no summary to show and falls to g2, the garden chat's latest message. In
// "filtered_leaves_out_the_digest" the role filter drops g1, a user message, and g2 again stands
// for the title. "session_kind" is empty because the fixture's chats keep the default kind,
// "chat".
INSTANTIATE_TEST_SUITE_P(
    Table, HistorySearchRanking,
    ::testing::Values(
        // Full text and title both find the garden chat; the Davir digest never shows.
        RankingCase{"title_and_text", {.query = "garden plan"}, {"g1:fts:129", "g2:title:100"}},
        // The summary beats the messages; its title row loses to its full-text row.
        RankingCase{
            "summary_first", {.query = "release"}, {"r3:fts:124", "r2:fts:116", "r1:fts:116"}},
        RankingCase{"accents", {.query = "naïve"}, {"u1:fts:78"}},
        RankingCase{"cjk", {.query = "東京"}, {"u2:fts:78"}},
        RankingCase{"inner_star_is_a_pattern", {.query = "ab*c"}, {"w1:wildcard:38"}},
        // A word's middle: through the trigram index, in any case; two characters are too few
        // for it and are looked for in every document.
        RankingCase{"word_middle", {.query = "omato"}, {"g2:wildcard:56"}},
        RankingCase{"word_middle_other_case",
                    {.query = "ELEAS"},
                    {"r3:title:116", "r1:wildcard:94", "r2:wildcard:94"}},
        RankingCase{"word_middle_accents", {.query = "aïv"}, {"u1:wildcard:56"}},
        RankingCase{"word_middle_two_characters", {.query = "bx"}, {"w1:wildcard:56"}},
        // Both runs stand in "Plant tomatoes after the frost", but not in this order.
        RankingCase{"runs_in_the_other_order", {.query = "fro*tomat"}, {}},
        RankingCase{"runs_in_order", {.query = "tom*fro"}, {"g2:wildcard:38"}},
        RankingCase{"prefix", {.query = "tomat"}, {"g2:fts:78"}},
        // A title match shows the chat's summary, else its latest message the filters keep.
        RankingCase{"title_shows_the_summary", {.query = "notes"}, {"r3:title:94", "u1:fts:78"}},
        RankingCase{"title_shows_the_latest_kept_message",
                    {.query = "notes", .roles = std::vector<std::string>{"user"}},
                    {"r1:title:86", "u1:fts:78"}},
        RankingCase{"limit", {.query = "release", .limit = 1}, {"r3:fts:124"}},
        RankingCase{"roles",
                    {.query = "release", .roles = std::vector<std::string>{"user"}},
                    {"r1:fts:112"}},
        // A filter reads each match's document; the Davir digest stays out.
        RankingCase{"filtered_leaves_out_the_digest",
                    {.query = "garden", .roles = std::vector<std::string>{"assistant"}},
                    {"r3:fts:90", "g2:title:82"}},
        RankingCase{"summaries_only",
                    {.query = "release", .source_kinds = std::vector<std::string>{"summary"}},
                    {"r3:fts:120"}},
        RankingCase{"pinned_only", {.query = "garden", .pinned_only = true}, {"r3:fts:90"}},
        RankingCase{
            "folder", {.query = "plan", .folder_id = "f-home"}, {"g2:fts:110", "g1:fts:110"}},
        RankingCase{
            "conversation", {.query = "plan", .conversation_id = "untitled"}, {"u2:fts:78"}},
        RankingCase{"session_kind",
                    {.query = "release", .session_kinds = std::vector<std::string>{"bot"}},
                    {}}),
    [](const auto& info) { return info.param.name; });

// A title match shows the chat's latest summary though messages follow it, and the latest
// message where the filters keep no summary.
TEST_F(HistorySearch, ATitleShowsTheLatestSummaryBeforeLaterMessages) {
    db_.add_chat({.id = "harbor", .title = "Harbor log", .updated_at = "2025-03-01T00:00:00Z"});
    // The latest summary is stored before an earlier one: latest by sequence, not by storing.
    struct Text {
        std::string content;
        int sequence;
        bool summary;
    };
    // None of these texts holds "harbor", so the chat can be found by its title alone. Ids follow
    // the order of storing: h2 is the summary with sequence 3, and h3 the earlier one with
    // sequence 2.
    const std::vector<Text> texts = {{"boats came in", 1, false},
                                     {"Summary: boats counted", 3, true},
                                     {"Summary: quiet week", 2, true},
                                     {"one more boat", 4, false},
                                     {"last boat", 5, false}};
    for (std::size_t n = 0; n < texts.size(); ++n) {
        db_.add_message({.id = fmt::format("h{}", n + 1),
                         .conversation_id = "harbor",
                         .role = n == 0 ? "user" : "assistant",
                         .content = texts[n].content,
                         .sequence = texts[n].sequence,
                         .summary = texts[n].summary});
    }
    // One title match gives one row for the whole chat. The summary scores 90, and an ordinary
    // message shown for the same title scores 82.
    EXPECT_EQ(ranked({.query = "harbor"}), std::vector<std::string>{"h2:title:90"});
    EXPECT_EQ(ranked({.query = "harbor", .source_kinds = std::vector<std::string>{"message"}}),
              std::vector<std::string>{"h5:title:82"});
    EXPECT_EQ(ranked({.query = "harbor", .roles = std::vector<std::string>{"user"}}),
              std::vector<std::string>{"h1:title:82"});
}

// Titles match in any case of their letters and through a star, as they are at each search: a
// chat added or renamed since the last search on the connection is found by its new title only.
TEST_F(HistorySearch, TitlesMatchAsTheyAreAtEachSearch) {
    // Keeps the rows of the title branch and cuts them down to message ids: "h1:title:82" becomes
    // "h1". Rows found through message text are left out, so they can't make up for a title that
    // was missed.
    const auto titled = [this](const std::string& query) {
        std::vector<std::string> messages;
        for (const auto& row : ranked({.query = query})) {
            if (row.find(":title:") != std::string::npos) {
                messages.push_back(row.substr(0, row.find(':')));
            }
        }
        return messages;
    };
    const std::vector<std::string> none;
    const std::vector<std::string> harbor = {"h1"};
    // This search runs before the chat exists, so the titles memo has already been used when the
    // chat is added. A memo that kept its first list would fail the next check.
    EXPECT_EQ(titled("harbor"), none);
    db_.add_chat({.id = "harbor", .title = "HARBOR Logbook", .updated_at = "2025-05-01T00:00:00Z"});
    db_.add_message({.id = "h1", .conversation_id = "harbor", .role = "user", .content = "boats"});
    EXPECT_EQ(titled("harbor"), harbor);
    // The star spans a gap of any length, here an empty one: "har" is followed at once by "bo" in
    // "HARBOR". Separate words may stand in any order, but the parts around a star must keep
    // theirs, so "bo*har" finds nothing. "harbor dock" fails because each word has to be in the
    // title.
    EXPECT_EQ(titled("Har*Bo"), harbor);
    EXPECT_EQ(titled("logbook harbor"), harbor);
    EXPECT_EQ(titled("bo*har"), none);
    EXPECT_EQ(titled("harbor dock"), none);
    // The rename goes straight to the table, so nothing tells the memo about it. The next search
    // has to notice the change by itself: the old title must stop matching and the new one must
    // start.
    db_.exec("UPDATE conversations SET title = 'Dock' WHERE id = 'harbor'");
    EXPECT_EQ(titled("harbor"), none);
    EXPECT_EQ(titled("dock"), harbor);
}

// Refresh results that name no chat (a failed run, unreadable text, a null id) hide nothing more,
// and the refresh chat stays hidden among them.
TEST_F(HistorySearch, DavirRefreshesThatNameNoChatHideNoOtherChat) {
    // The result is passed as text, hence dump(); "not json" stands for text that can't be parsed
    // at all. An id that is a number is handled like one that is absent.
    db_.add_pulse_dispatch("failed", Json{{"error", "model unavailable"}}.dump());
    db_.add_pulse_dispatch("unreadable", "not json");
    db_.add_pulse_dispatch("null-id", Json{{"conversation_id", nullptr}}.dump());
    db_.add_pulse_dispatch("numeric-id", Json{{"conversation_id", 7}}.dump());
    EXPECT_EQ(ranked({.query = "garden plan"}),
              (std::vector<std::string>{"g1:fts:129", "g2:title:100"}));
    // The pattern branch is checked too, as a query with an inner star has no full-text term to go
    // by.
    EXPECT_EQ(ranked({.query = "ab*c"}), std::vector<std::string>{"w1:wildcard:38"});
}

// More matches than candidates: the best ranked are kept, each with the snippet of its own text.
TEST_F(HistorySearch, ManyMatchesKeepTheBestRankedWithTheirOwnSnippets) {
    db_.add_chat({.id = "fruit", .title = "Fruit", .updated_at = "2025-05-01T00:00:00Z"});
    const std::string filler = " and a long line of other words about the market stall";
    // A limit of 2 keeps 8 candidates, fewer than the 12 matches. k0 and k1 rank best, with "kiwi"
    // twice in a short text, yet they have the lowest sequence numbers, so a cut that kept the
    // latest messages would lose them.
    for (int n = 0; n < 12; ++n) {
        db_.add_message({.id = fmt::format("k{}", n),
                         .conversation_id = "fruit",
                         .role = "user",
                         .content = n < 2 ? fmt::format("kiwi kiwi number {}", n)
                                          : fmt::format("kiwi {}{}", n, filler),
                         .sequence = n + 10});
    }
    const auto results = search({.query = "kiwi", .limit = 2});
    ASSERT_TRUE(results) << results.error();
    std::vector<std::string> found;
    for (const auto& result : *results) {
        found.push_back(result.message_id + ": " + result.snippet);
    }
    EXPECT_EQ(found,
              (std::vector<std::string>{"k0: kiwi kiwi number 0", "k1: kiwi kiwi number 1"}));
}

// A result's snippet is the words around its match, cut where the text goes on, with a filter
// and without.
TEST_F(HistorySearch, ALongMatchShowsTheWordsAroundTheMatch) {
    db_.add_chat({.id = "long", .title = "Long", .updated_at = "2025-05-01T00:00:00Z"});
    std::string words;
    for (int n = 1; n <= 60; ++n) {
        // "kiwi" goes in once, just before w30, so there is more text on both sides than a snippet
        // holds.
        words += fmt::format("{}w{} ", n == 30 ? "kiwi " : "", n);
    }
    db_.add_message({.id = "l1", .conversation_id = "long", .role = "user", .content = words});
    // The message comes from the user, so the role filter keeps it and both rounds must give the
    // same snippet.
    for (auto roles : {std::optional<std::vector<std::string>>{},
                       std::optional<std::vector<std::string>>{{"user"}}}) {
        const auto results = search({.query = "kiwi", .roles = roles});
        ASSERT_TRUE(results) << results.error();
        ASSERT_EQ(results->size(), 1U);
        // The snippet has 18 words: eight before the match, the match itself and nine after it.
        // The dots on both sides show that the text goes on.
        EXPECT_EQ((*results)[0].snippet,
                  "...w22 w23 w24 w25 w26 w27 w28 w29 kiwi w30 w31 w32 w33 w34 w35 w36 w37 w38...");
    }
}

// Without filters the candidates come from the ranks alone; a filter that keeps every message
// reads each match's document instead. Both keep the best ranked and, of those that share the
// last kept rank, the newest (five results keep 20 candidates): fewer matches than candidates,
// and many more, most of them tied.
TEST(HistorySearchCandidates, AreTheSameWithAFilterThatKeepsEveryMessage) {
    // The word searched for occurs once in each text, so the shorter text ranks better. Messages
    // with the same text tie, which leaves their age to decide between them.
    const std::vector<std::string> texts = {"plum", "plum and pear", "plum pear and a fig"};
    for (const int count : {10, 100}) {
        // A new database for each count, because BM25 ranks depend on the documents stored and
        // would shift if the rounds shared one.
        HistoryDb db;
        db.add_chat({.id = "orchard", .title = "Orchard"});
        for (int n = 0; n < count; ++n) {
            db.add_message(
                {.id = fmt::format("m{}", n),
                 .conversation_id = "orchard",
                 .role = n % 2 == 0 ? "user" : "assistant",
                 .content = texts[static_cast<std::size_t>(n) % texts.size()],
                 .sequence = n + 1,
                 .created_at = fmt::format("2025-01-01T00:{:02}:{:02}.000Z", n / 60, n % 60)});
        }
        // Runs the search with new memos, so that neither variant profits from what the other has
        // read. Rank and score are part of each line, which makes the comparison cover them and
        // the snippets as well as the order.
        const auto found = [&](std::optional<std::vector<std::string>> roles) {
            PulseConversationsMemo pulse;
            ChatTitlesMemo titles;
            const auto normalized =
                normalize_search_request({.query = "plum", .limit = 5, .roles = std::move(roles)});
            EXPECT_TRUE(normalized);
            const auto results =
                search_chat_history_on_connection(db.connection(), pulse, titles, *normalized,
                                                  nullptr);
            EXPECT_TRUE(results) << results.error();
            std::vector<std::string> out;
            for (const auto& result : results.value_or(std::vector<ChatHistorySearchResult>{})) {
                out.push_back(fmt::format("{} {} {} {}", result.message_id, result.snippet,
                                          result.rank, result.score));
            }
            return out;
        };
        const auto unfiltered = found(std::nullopt);
        // The messages have one of these two roles, so the filter drops nothing but still makes
        // the search take the filtered path.
        EXPECT_EQ(unfiltered, found(std::vector<std::string>{"user", "assistant"})) << count;
        std::vector<std::string> ids;
        for (const auto& line : unfiltered) {
            ids.push_back(line.substr(0, line.find(' ')));
        }
        // With 10 messages, m9, m6, m3 and m0 hold the bare "plum", and the fifth place goes to
        // m7, the newest of the next best text. With 100 messages, 34 share the best rank; the 20
        // newest of them, m99 down to m42, are the candidates, and the first five are shown.
        const std::vector<std::string> best =
            count == 10 ? std::vector<std::string>{"m9", "m6", "m3", "m0", "m7"}
                        : std::vector<std::string>{"m99", "m96", "m93", "m90", "m87"};
        EXPECT_EQ(ids, best) << ::testing::PrintToString(unfiltered);
    }
}

// A word that full text misses can still stand inside other words; the newest such documents are
// found wherever they stand among many, when few or many documents hold it.
TEST(HistorySearchPatterns, AfterAFullTextMissAreTheNewestMatchesOfAll) {
    constexpr int kMessages = 2100;
    struct Case {
        std::string name;
        std::function<bool(int)> holds;
        std::vector<std::string> expected;
    };
    // Five results are asked for. "every tenth" has 210 matches, from which the newest five must
    // come. "three new, many old" has 53, and the last two places have to be filled from far back,
    // by m49 and m48, so a search that stopped among the newest messages would come up short.
    const std::vector<Case> cases = {
        {"only the oldest", [](int n) { return n == 0; }, {"m0"}},
        {"every tenth",
         [](int n) { return n % 10 == 0; },
         {"m2090", "m2080", "m2070", "m2060", "m2050"}},
        {"three new, many old",
         [](int n) { return n >= 2097 || n < 50; },
         {"m2099", "m2098", "m2097", "m49", "m48"}},
    };
    for (const auto& [name, holds, expected] : cases) {
        HistoryDb db;
        db.add_chat({.id = "log", .title = "Log"});
        // One transaction around the inserts; otherwise SQLite would commit each statement by
        // itself, which is slow for this many rows.
        db.exec("BEGIN");
        for (int n = 0; n < kMessages; ++n) {
            db.add_message({.id = fmt::format("m{}", n),
                            .conversation_id = "log",
                            .role = "user",
                            .content = holds(n) ? fmt::format("note {} xzebrax", n)
                                                : fmt::format("note {}", n),
                            .sequence = n + 1,
                            .created_at = fmt::format("2025-01-01T{:02}:{:02}:{:02}.000Z", n / 3600,
                                                      n / 60 % 60, n % 60)});
        }
        db.exec("COMMIT");
        // Alone, and with a filter that reads the chats and keeps them all.
        for (auto kinds : {std::optional<std::vector<std::string>>(),
                           std::optional<std::vector<std::string>>({"chat"})}) {
            PulseConversationsMemo pulse;
            ChatTitlesMemo titles;
            const auto normalized = normalize_search_request(
                {.query = "zebra", .limit = 5, .session_kinds = std::move(kinds)});
            ASSERT_TRUE(normalized);
            const auto results =
                search_chat_history_on_connection(db.connection(), pulse, titles, *normalized,
                                                  nullptr);
            ASSERT_TRUE(results) << results.error();
            std::vector<std::string> ids;
            for (const auto& result : *results) {
                EXPECT_EQ(result.match_kind, MatchKind::Wildcard) << name;
                ids.push_back(result.message_id);
            }
            EXPECT_EQ(ids, expected) << name;
        }
    }
}

TEST_F(HistorySearch, AnswersTheResultRecord) {
    const auto results = search({.query = "naïve", .include_content = true});
    ASSERT_TRUE(results) << results.error();
    ASSERT_EQ(results->size(), 1U);
    Json written = json::write((*results)[0]);
    // FTS5 gives better matches a lower, negative BM25 value. The exact number depends on the
    // stored documents, so its sign is checked and the field is removed before the records are
    // compared.
    EXPECT_LT(written["rank"].get<double>(), 0) << "a BM25 value";
    EXPECT_EQ(written["score"], 78);
    written.erase("rank");
    written.erase("score");
    // The whole object is compared, so an added or missing field fails the test. contentLength is
    // 19 for 18 characters because the emoji counts as two, as in UTF-16; in UTF-8 the text would
    // be 23 bytes long.
    EXPECT_EQ(written, Json::parse(R"({"conversationId":"untitled",
        "conversationTitle":"New Conversation","conversationUpdatedAt":"2025-01-15T00:00:00Z",
        "workspacePath":null,"folderId":null,"botId":null,"sessionKind":"chat","pinnedAt":null,
        "messageId":"u1","role":"user","sourceKind":"message","snippet":"naïve café notes 😀",
        "contentLength":19,"content":"naïve café notes 😀","messageSequence":1,
        "messageCreatedAt":"2025-01-01T00:00:00.000Z","matchKind":"fts",
        "matchReasons":["fts","content_phrase"]})"));

    const auto without = search({.query = "naïve"});
    ASSERT_TRUE(without);
    // Without include_content the key is absent and not null.
    EXPECT_FALSE(json::write((*without)[0]).contains("content"));
}

// A pattern's documents are read without their chats, unless a filter reads the chats; the
// record is the same either way.
TEST_F(HistorySearch, APatternResultCarriesItsChat) {
    // Expects exactly one result and returns its JSON form. On a failed or empty search it returns
    // a null Json, so the comparison that follows fails instead of reading a missing row.
    const auto record = [&](ChatHistorySearchRequest request) {
        const auto results = search(std::move(request));
        EXPECT_TRUE(results) << results.error();
        EXPECT_EQ(results.value_or(std::vector<ChatHistorySearchResult>{}).size(), 1U);
        return results && !results->empty() ? json::write(results->front()) : Json();
    };
    // A pattern match has no BM25 value; its rank here is 1000.
    const Json expected = Json::parse(R"({"conversationId":"garden",
        "conversationTitle":"Garden plan","conversationUpdatedAt":"2025-03-01T00:00:00Z",
        "workspacePath":null,"folderId":"f-home","botId":null,"sessionKind":"chat",
        "pinnedAt":null,"messageId":"g2","role":"assistant","sourceKind":"message",
        "snippet":"Plant tomatoes after the frost","contentLength":30,"messageSequence":2,
        "messageCreatedAt":"2025-01-01T00:00:00.000Z","rank":1000.0,"score":38.0,
        "matchKind":"wildcard","matchReasons":["wildcard"]})");
    // "fr*st" matches "frost". The second request adds the folder of the same chat, which changes
    // how the chat is read but must not change the record.
    EXPECT_EQ(record({.query = "fr*st"}), expected);
    EXPECT_EQ(record({.query = "fr*st", .folder_id = "f-home"}), expected);

    // "shi*s" matches "ships" in r2, whose chat is pinned, so pinnedAt is seen with a value as
    // well as with null.
    const Json pinned = record({.query = "shi*s"});
    EXPECT_EQ(pinned["conversationTitle"], "Release notes");
    EXPECT_EQ(pinned["pinnedAt"], "2025-02-02T00:00:00Z");
}

// What a query does never depends on FTS5 operators or punctuation in it, and no query fails or
// writes.
TEST_F(HistorySearch, BadQueriesAreWordsOrNothing) {
    std::string huge;
    for (int i = 0; i < 3000; ++i) {
        huge += fmt::format("word{} ", i);
    }
    const std::string repeated(200000, 'a');
    struct Case {
        std::string query;
        std::vector<std::string> expected;
    };
    // Operators are taken as plain words that must all be found: "release NEAR garden" finds
    // nothing because r3 lacks "near", though it holds the other two. "garden OR spring" finds g1
    // because "or" stands inside "for"; no word there begins with it, so the match is a wildcard
    // one. Stars before the words add nothing to look for, so "garden later" is found in r3 as
    // full text. The title's digest chat stays hidden throughout.
    const std::vector<Case> cases = {
        {"", {}},
        {"   \t ", {}},
        {"?!.,;:", {}},
        {"***", {}},
        {"\"", {}},
        {"\"release", {"r3:fts:124", "r2:fts:116", "r1:fts:116"}},
        // The star makes a prefix, and the query text no longer reads as a phrase of the title.
        {"release*", {"r3:fts:112", "r2:fts:104", "r1:fts:104"}},
        {"-release", {"r3:fts:124", "r2:fts:116", "r1:fts:116"}},
        {"release NEAR garden", {}},
        {"NEAR(release garden)", {}},
        {"garden OR spring", {"g1:wildcard:66.5"}},
        {"content_text:release", {}},
        {"'; DROP TABLE messages; --", {}},
        {"100%", {}},
        {std::string(5000, '*') + " garden later", {"r3:fts:87"}},
        {"东京 旅行", {}},
        {"مرحبا", {}},
    };
    // Taken after the fixture's own inserts, so any row that a search inserts, updates or deletes
    // on this connection makes the count at the end differ.
    const int changes_before = db_.total_changes();
    for (const auto& test : cases) {
        EXPECT_EQ(ranked({.query = test.query}), test.expected) << test.query.substr(0, 40);
    }
    // Queries longer than SQLite can take are cut to their first 256 words of 1000 characters.
    for (const std::string& query : {huge, repeated}) {
        EXPECT_EQ(ranked({.query = query}), std::vector<std::string>{}) << query.substr(0, 40);
    }
    EXPECT_EQ(db_.total_changes(), changes_before);
}

TEST_F(HistorySearch, AQueryLongerThanTheLimitsIsCutToThemAndSearched) {
    std::string words;
    for (int i = 0; i < 256; ++i) {
        words += fmt::format("word{} ", i);
    }
    db_.add_chat({.id = "long", .title = "Long"});
    // Holds exactly the first 256 words of the query below. A word has to be found for the message
    // to match, so a 257th word, "word256", would already lose it.
    db_.add_message({.id = "l1", .conversation_id = "long", .role = "user", .content = words});
    db_.add_message({.id = "l2",
                     .conversation_id = "long",
                     .role = "user",
                     .content = "tea " + std::string(1200, 'a'),
                     .sequence = 2});

    std::string more_words = words;
    for (int i = 256; i < 3000; ++i) {
        more_words += fmt::format("word{} ", i);
    }
    const auto cut_words = search({.query = more_words});
    ASSERT_TRUE(cut_words) << cut_words.error();
    ASSERT_EQ(cut_words->size(), 1U);
    EXPECT_EQ((*cut_words)[0].message_id, "l1");

    // The long word is cut to 1000 letters "a", which is a prefix of the 1200 in l2. Uncut, with
    // 5000 letters and a "b" at the end, it would match nothing.
    const auto cut_word = search({.query = "tea " + std::string(5000, 'a') + "b"});
    ASSERT_TRUE(cut_word) << cut_word.error();
    ASSERT_EQ(cut_word->size(), 1U);
    EXPECT_EQ((*cut_word)[0].message_id, "l2");
}

using Code = SemanticSearchErrorCode;

// Builds candidates in their failed state, as a semantic search that ended with this error would
// hand them over.
SemanticCandidates failing(Code code, std::string message) {
    return std::unexpected(SemanticSearchError{code, std::move(message)});
}

// Builds a hit on a chat message: the source id is the message id, and a smaller distance means a
// closer match.
SemanticSearchHit hit(std::string message_id, float distance) {
    SemanticSearchHit found;
    found.source_type = "history_message";
    found.source_id = std::move(message_id);
    found.distance = distance;
    return found;
}

TEST_F(HistorySearch, ASemanticIndexThatIsNotThereLeavesTheWordBranches) {
    const auto missing = failing(Code::NotInstalled, "Semantic Search is not installed.");
    // Semantic mode has no word branches to fall back on, so the answer is an empty list, but
    // still not an error. Hybrid mode goes on with full text.
    EXPECT_EQ(ranked({.query = "tomatoes", .search_mode = SearchMode::Semantic}, &missing),
              std::vector<std::string>{});
    EXPECT_EQ(ranked({.query = "tomatoes"}, &missing), std::vector<std::string>{"g2:fts:78"});
    for (const Code code : {Code::IndexNotReady, Code::ModelLoadFailed, Code::InferenceFailed,
                            Code::VectorStoreFailed}) {
        const auto broken = failing(code, "broken");
        EXPECT_EQ(ranked({.query = "tomatoes"}, &broken), std::vector<std::string>{"g2:fts:78"})
            << code_text(code);
    }
}

TEST_F(HistorySearch, OtherSemanticFailuresFailTheSearchWithTheirMessage) {
    // These codes end the search even in hybrid mode, where the word branches alone would have
    // found g2. The caller gets the message text and not the code.
    for (const Code code : {Code::TokenizationFailed, Code::PermissionDenied, Code::InvalidRequest,
                            Code::Cancelled}) {
        const auto wrong = failing(code, "It went wrong.");
        const auto results = search({.query = "tomatoes"}, &wrong);
        ASSERT_FALSE(results) << code_text(code);
        EXPECT_EQ(results.error(), "It went wrong.");
    }
}

TEST_F(HistorySearch, SemanticHitsKeepTheNearestPerMessageAndRankByDistance) {
    // g2 comes with its farther hit first, so keeping the first hit per message would give the
    // wrong distance. p1 belongs to the hidden refresh chat and "gone" to no stored message; both
    // drop out in spite of their small distances.
    const SemanticCandidates hits = std::vector<SemanticSearchHit>{
        hit("r2", 1.5F), hit("g2", 0.5F), hit("g2", 0.2F), hit("p1", 0.0F), hit("gone", 0.1F)};
    const auto results = search({.query = "tomatoes", .search_mode = SearchMode::Semantic}, &hits);
    ASSERT_TRUE(results) << results.error();
    ASSERT_EQ(results->size(), 2U);
    EXPECT_EQ((*results)[0].message_id, "g2");
    // The distance of 0.2 enters as 1 - 0.2 = 0.8, which gives 44 + 25.6 + 18 = 87.6. The
    // tolerance is needed because distances are stored as float.
    EXPECT_NEAR((*results)[0].score, 44 + 32 * 0.8 + 18, 1e-5);
    EXPECT_NEAR((*results)[0].rank, 0.2, 1e-6);
    EXPECT_EQ((*results)[1].message_id, "r2");
    EXPECT_NEAR((*results)[1].score, 28 + 4, 1e-5) << "a distance of 1.5 and a pin";
    // Hybrid: the full-text row of g2 (78) loses to its semantic row (87.6).
    const auto hybrid = search({.query = "tomatoes", .limit = 100}, &hits);
    ASSERT_TRUE(hybrid);
    // r2 doesn't contain "tomatoes" and comes in through its semantic hit alone, while g2 is found
    // twice and listed once.
    ASSERT_EQ(hybrid->size(), 2U);
    EXPECT_EQ((*hybrid)[0].match_kind, MatchKind::Semantic);
    // Keyword mode never looks at them.
    EXPECT_EQ(ranked({.query = "tomatoes", .search_mode = SearchMode::Keyword}, &hits),
              std::vector<std::string>{"g2:fts:78"});
}

TEST(SemanticHitLimit, IsTheCandidateLimitBetween200And500) {
    // The candidate limit is four times the result limit and is raised to 200 where it is lower:
    // 10 gives 40 and so 200, 60 gives 240, and 500 stays at the cap of 500.
    for (const auto& [limit, hits] :
         std::vector<std::pair<std::optional<std::int64_t>, std::size_t>>{
             {std::nullopt, 200}, {10, 200}, {60, 240}, {100, 400}, {500, 500}}) {
        const auto normalized = normalize_search_request({.query = "x", .limit = limit});
        ASSERT_TRUE(normalized);
        EXPECT_EQ(semantic_hit_limit(*normalized), hits);
    }
}

} // namespace
} // namespace tarn::semantic::history_search
