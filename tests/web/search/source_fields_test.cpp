/*
 * Pins down the small functions that clean single fields of a web source: text length, source
 * type, image address and publication time. Each takes one raw value and returns a normal form,
 * and the last three return nullopt for a value they cannot use. The tests are mostly tables of
 * input and expected output, so a new rule can be covered by adding a row.
 */
#include "web/search/source_fields.hpp"

#include <gtest/gtest.h>

namespace tarn::web::search {
namespace {

TEST(SourceFields, TruncationCountsCharactersAndTrimsBeforeTheEllipsis) {
    EXPECT_EQ(truncate_web_source_field("short", 10), "short");
    EXPECT_EQ(truncate_web_source_field(std::string(600, 'a'), 500), std::string(497, 'a') + "...");
    // Three of the eight characters go to the dots, which leaves "abcd " from the start. The space
    // at its end is trimmed, so the result is shorter than the limit.
    EXPECT_EQ(truncate_web_source_field("abcd  efgh", 8), "abcd...");
    // Six two-byte characters cut to five: two kept.
    EXPECT_EQ(truncate_web_source_field("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 5),
              "\xc3\xa9\xc3\xa9...");
}

TEST(SourceFields, SourceTypes) {
    // Case and outer spaces do not matter, and a dotted type follows its group, as image.gallery
    // does. A type outside the known names, such as blog, gives nullopt and not "other".
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"article", "article"},   {"BOOK", "article"},   {"profile", "article"},
        {"product", "product"},   {"place", "place"},    {"business.business", "place"},
        {"Video.Movie", "video"}, {"video", "video"},    {"image.gallery", "image"},
        {" website ", "other"},   {"webpage", "other"},  {"blog", std::nullopt},
        {"", std::nullopt},       {"   ", std::nullopt},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(normalize_source_type(value), expected) << value;
    }
}

TEST(SourceFields, ImageAddresses) {
    const auto base = platform::url::parse("https://news.example.org/a/story?x=1");
    // Scheme and host become lower case and port 443 is dropped as the https default, while the
    // path is kept.
    EXPECT_EQ(normalize_search_lens_image_url(" HTTPS://CDN.Example.org:443/i.png ", nullptr),
              "https://cdn.example.org/i.png");
    EXPECT_EQ(normalize_search_lens_image_url("https://cdn.example.org", nullptr),
              "https://cdn.example.org/");
    EXPECT_EQ(normalize_search_lens_image_url("/img/a.png", nullptr), std::nullopt);
    EXPECT_EQ(normalize_search_lens_image_url("/img/a.png", &*base),
              "https://news.example.org/img/a.png");
    // A relative name replaces the last segment of the base, so story?x=1 gives way to b.png under
    // /a/.
    EXPECT_EQ(normalize_search_lens_image_url("b.png", &*base), "https://news.example.org/a/b.png");
    EXPECT_EQ(normalize_search_lens_image_url("//cdn.example.org/c.png", &*base),
              "https://cdn.example.org/c.png");
    EXPECT_EQ(normalize_search_lens_image_url("data:image/png;base64,AAAA", &*base), std::nullopt);
    EXPECT_EQ(normalize_search_lens_image_url("ftp://example.org/i.png", nullptr), std::nullopt);
    // This address is well formed and is refused for its length alone.
    EXPECT_EQ(normalize_search_lens_image_url("https://e.org/" + std::string(8200, 'a'), nullptr),
              std::nullopt);
}

TEST(SourceFields, PublicationTimes) {
    // Accepted times are moved to UTC, which can change the day: 00:30 on 1 March at +01:00 is
    // 23:30 on 29 February in a leap year. Fractions are written with 3, 6 or 9 digits, so .1234
    // becomes .123400, and a zero fraction disappears. A value without an offset, or with an
    // impossible day or hour, gives nullopt.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"2024-05-01T10:00:00+02:00", "2024-05-01T08:00:00+00:00"},
        {"2024-05-01T10:00:00Z", "2024-05-01T10:00:00+00:00"},
        {" 2024-01-01T00:30:00-01:00 ", "2024-01-01T01:30:00+00:00"},
        {"2024-03-01T00:30:00+01:00", "2024-02-29T23:30:00+00:00"},
        {"2024-05-01T10:00:00.500Z", "2024-05-01T10:00:00.500+00:00"},
        {"2024-05-01T10:00:00.000Z", "2024-05-01T10:00:00+00:00"},
        {"2024-05-01T10:00:00.1234Z", "2024-05-01T10:00:00.123400+00:00"},
        {"2024-05-01T10:00:00.123456789Z", "2024-05-01T10:00:00.123456789+00:00"},
        {"2024-05-01", std::nullopt},
        {"May 1, 2024", std::nullopt},
        {"2024-05-01T10:00:00", std::nullopt},
        {"2024-02-30T10:00:00Z", std::nullopt},
        {"2024-05-01T25:00:00Z", std::nullopt},
        {"2024-05-01T10:00:00Z" + std::string(70, ' ') + "x", std::nullopt},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(normalize_published_at(value), expected) << value;
    }
}

} // namespace
} // namespace tarn::web::search
