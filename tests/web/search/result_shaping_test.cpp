/*
 * Checks how a raw search response becomes the text and metadata of a tool result. Filtering picks
 * the result list out of the response, drops blocked domains and counts them. Formatting then
 * writes a numbered text list and, beside it, a webSources record with one source per usable
 * result. The two outputs have separate limits, so the tests compare them separately.
 */
#include "web/search/result_shaping.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "support/web_network.hpp"

namespace tarn::web::search {
namespace {

Json result(const std::string& title, const std::string& url, const std::string& snippet) {
    return Json{{"title", title}, {"url", url}, {"description", snippet}};
}

class ResultShaping : public ::testing::Test {
protected:
    // The bare name and the wildcard are both listed, and the tests use blocked.test itself as
    // well as hosts below it.
    std::shared_ptr<policies::network::NetworkGuardState> guard_ = testing::test_network_guard(
        {true, "recommended", {"blocked.test", "*.blocked.test"}, {}, std::nullopt});
};

TEST_F(ResultShaping, BlockedDomainsAreHiddenAndCounted) {
    Json response{{"data", Json::array({result("A", "https://a.test/1", "one"),
                                        result("B", "https://x.blocked.test/", "two"),
                                        result("C", "https://c.test/", "three")})}};
    const auto filtered = filter_web_search_results(response, *guard_);
    ASSERT_EQ(filtered.results.size(), 2u);
    EXPECT_EQ(filtered.hidden_count, 1u);
    const auto tool = format_web_search_results_with_search_lens("q", filtered, true);
    EXPECT_TRUE(tool.success);
    // Numbers are given after filtering: C was third in the response and is listed as 2, in the
    // text and as rank in the metadata.
    EXPECT_EQ(tool.output, "1. **A**\n   https://a.test/1\n   one\n\n"
                           "2. **C**\n   https://c.test/\n   three\n\n"
                           "[Zorazir Ovadi hid 1 result from blocked domains.]");
    EXPECT_EQ(
        tool.metadata->dump(),
        R"({"webSources":{"hiddenCount":1,"kind":"search","query":"q","sources":[)"
        R"({"domain":"a.test","rank":1,"snippet":"one","title":"A","url":"https://a.test/1"},)"
        R"({"domain":"c.test","rank":2,"snippet":"three","title":"C","url":"https://c.test/"}]}})");
}

// Having every result hidden is not an error. The text says that nothing was found and still
// reports the two hidden results, and sources is an empty array rather than missing.
TEST_F(ResultShaping, EverythingBlockedIsStillASuccess) {
    Json response{{"results", Json::array({result("B", "https://blocked.test/", "x"),
                                           result("B2", "https://www.blocked.test/", "y")})}};
    const auto tool = format_web_search_results_with_search_lens(
        "query", filter_web_search_results(response, *guard_), true);
    EXPECT_TRUE(tool.success);
    EXPECT_EQ(tool.output,
              "No results found for: query\n\n[Zorazir Ovadi hid 2 results from blocked domains.]");
    EXPECT_EQ((*tool.metadata)["webSources"]["sources"], Json::array());
}

TEST_F(ResultShaping, SwitchedOffNothingIsHidden) {
    // The first setting switches the guard off, so the listed domain no longer hides anything.
    auto off =
        testing::test_network_guard({false, "recommended", {"blocked.test"}, {}, std::nullopt});
    Json response{{"data", Json::array({result("B", "https://blocked.test/", "x")})}};
    EXPECT_EQ(filter_web_search_results(response, *off).hidden_count, 0u);
}

TEST_F(ResultShaping, TheListComesFromDataFirst) {
    Json both{{"data", Json::array({result("D", "https://d.test/", "")})},
              {"results", Json::array({result("R", "https://r.test/", "")})}};
    EXPECT_EQ(filter_web_search_results(both, *guard_).results.at(0)["title"], "D");
    // A data key that is present but null still takes precedence: the list is empty and results is
    // not consulted. A results value that is not an array also gives an empty list instead of an
    // error.
    Json null_data{{"data", nullptr},
                   {"results", Json::array({result("R", "https://r.test/", "")})}};
    EXPECT_TRUE(filter_web_search_results(null_data, *guard_).results.empty());
    EXPECT_TRUE(filter_web_search_results(Json{{"results", "x"}}, *guard_).results.empty());
}

TEST_F(ResultShaping, SourceEntriesFollowTheFieldRules) {
    // Five inputs give three sources, because the entry without an address and the plain string
    // are skipped. Ranks keep the input position, so the survivors have ranks 1, 3 and 4, in step
    // with the places in the input list.
    std::vector<Json> results = {
        Json{{"url", "https://www.example.org/a"}, {"content", "from content"}},
        Json{{"title", "no address"}},
        Json{{"title", std::string(600, 't')},
             {"url", "not a url"},
             {"description", ""},
             {"content", "ignored"}},
        Json{{"title", "lens"},
             {"url", "https://[2606:4700::1]/x"},
             {"imageUrl", "/relative.png"},
             {"imageAlt", "  alt  "},
             {"publishedAt", "2024-05-01T10:00:00+02:00"},
             {"sourceType", "Video.Movie"}},
        Json("a plain string"),
    };
    const auto sources = web_search_sources_metadata(results, true);
    ASSERT_EQ(sources.size(), 3u);
    EXPECT_EQ(sources[0].dump(), R"({"domain":"example.org","rank":1,"snippet":"from content",)"
                                 R"("title":"Untitled","url":"https://www.example.org/a"})");
    EXPECT_EQ(sources[1]["rank"], 3);
    EXPECT_EQ(sources[1]["title"], std::string(497, 't') + "...");
    // The description is present though empty, so it is used and content is ignored. An address
    // that cannot be parsed keeps its source but gives it no domain.
    EXPECT_EQ(sources[1]["snippet"], "");
    EXPECT_FALSE(sources[1].contains("domain"));
    // The relative image is dropped, since no page address is at hand to resolve it. The alt text
    // is trimmed, the time moves to UTC (10:00 at +02:00 is 08:00) and Video.Movie is reduced to
    // video.
    EXPECT_EQ(
        sources[2].dump(),
        R"({"domain":"[2606:4700::1]","imageAlt":"alt","publishedAt":"2024-05-01T08:00:00+00:00",)"
        R"("rank":4,"snippet":"","sourceType":"video","title":"lens","url":"https://[2606:4700::1]/x"})");
    // With the flag off, the same input yields its sources without the preview fields.
    const auto plain = web_search_sources_metadata(results, false);
    EXPECT_FALSE(plain[2].contains("imageAlt"));
    EXPECT_FALSE(plain[2].contains("sourceType"));
}

TEST_F(ResultShaping, TwentySourcesAtMostWhileTheTextListsAll) {
    FilteredResults filtered;
    // Thirty results exceed the cap of 20 on sources, while the text still lists number 30.
    for (int i = 1; i <= 30; ++i) {
        filtered.results.push_back(
            result(fmt::format("T{}", i), fmt::format("https://s{}.test/", i), ""));
    }
    const auto tool =
        format_web_search_results_with_search_lens(std::string(1500, 'q'), filtered, true);
    EXPECT_NE(tool.output.find("30. **T30**"), std::string::npos);
    EXPECT_EQ((*tool.metadata)["webSources"]["sources"].size(), 20u);
    // The metadata query is cut to 1000 characters, 997 plus the three dots. The text for an empty
    // result repeats all 1500.
    EXPECT_EQ((*tool.metadata)["webSources"]["query"], std::string(997, 'q') + "...");
    const auto none = format_web_search_results_with_search_lens(std::string(1500, 'q'), {}, true);
    EXPECT_EQ(none.output, "No results found for: " + std::string(1500, 'q'));
}

TEST_F(ResultShaping, LongTextIsCutAtTheOutputLimit) {
    FilteredResults filtered;
    filtered.results.push_back(result("big", "https://big.test/", std::string(60'000, 's')));
    const auto tool = format_web_search_results_with_search_lens("q", filtered, true);
    EXPECT_TRUE(tool.output.ends_with("\n\n[output truncated]"));
    // The marker is added after the cut, not counted within it: 50,000 characters are kept and the
    // 20 of the marker, two newlines included, follow.
    EXPECT_EQ(tool.output.size(), 50'000u + 20u);
}

} // namespace
} // namespace tarn::web::search
