/*
 * Checks how preview fields are read from a page's meta tags and then merged into a search result
 * entry. Extraction takes the page text and an optional base address for relative links, and
 * leaves a field empty when no tag gives a usable value. The merge fills gaps in an entry without
 * replacing values that are already usable.
 */
#include "web/previews/page_preview.hpp"

#include <gtest/gtest.h>

namespace tarn::web::previews {
namespace {

TEST(PagePreview, MetaTagsInDocumentOrder) {
    const auto base = platform::url::parse("https://news.example.org/a/story");
    // For each field the first usable value wins. The data: image is passed over for
    // /img/lead.png, "May 2024" for the full timestamp, and "blog" for "Article". The alt text is
    // unescaped twice: &amp;lt; becomes &lt; and then <.
    const std::string page = R"(<html><head>
<META PROPERTY="OG:IMAGE" CONTENT="data:image/png;base64,AA">
<meta name='twitter:image' content='/img/lead.png'>
<meta property="og:image" content="https://late.example.org/ignored.png">
<meta property=og:image:alt content="A &amp;lt;b&amp;gt; &quot;cat&quot; &#39;x&#39;">
<!-- <meta name="date" content="2024-05-01"> -->
<meta name="date" content="May 2024">
<meta property="article:published_time" content="2024-05-01T10:00:00+02:00">
<meta property="og:type" content="blog"><meta property="og:type" content="Article">
<meta content="no key"><meta property="og:title">
</head></html>)";
    const auto preview = extract_search_lens_preview(page, &*base);
    EXPECT_EQ(preview.image_url, "https://news.example.org/img/lead.png");
    EXPECT_EQ(preview.image_alt, "A <b> \"cat\" 'x'");
    EXPECT_EQ(preview.published_at, "2024-05-01T08:00:00+00:00");
    EXPECT_EQ(preview.source_type, "article");
}

TEST(PagePreview, NothingToFind) {
    const auto preview = extract_search_lens_preview("<html><meta charset=utf-8></html>", nullptr);
    EXPECT_FALSE(preview.image_url || preview.image_alt || preview.published_at ||
                 preview.source_type);
}

TEST(PagePreview, MergeKeepsUsableValues) {
    SearchLensPreview preview{"https://i.test/p.png", "alt", "2024-05-01T08:00:00+00:00", "video"};
    // The entry's own image stays, the blank alt text and the null date count as missing, and the
    // absent sourceType is added.
    Json entry{{"url", "https://s.test/"},
               {"imageUrl", "https://own.test/i.png"},
               {"imageAlt", "  "},
               {"publishedAt", nullptr}};
    merge_search_lens_preview(entry, preview);
    EXPECT_EQ(entry.dump(), R"({"url":"https://s.test/","imageUrl":"https://own.test/i.png",)"
                            R"("imageAlt":"alt","publishedAt":"2024-05-01T08:00:00+00:00",)"
                            R"("sourceType":"video"})");
    Json text("just text");
    merge_search_lens_preview(text, preview);
    EXPECT_EQ(text, Json("just text"));
}

} // namespace
} // namespace tarn::web::previews
