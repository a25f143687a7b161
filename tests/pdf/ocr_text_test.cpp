/*
 * Feeds hand-made boxes, text items and pixels to the OCR helpers and checks the text, word and
 * page results, with no PDF or recogniser involved. Boxes are grouped into lines, items are turned
 * into word or line results, word sets decide whether a candidate text adds content, and the
 * cleanup edits whole pages in place. The builders between the tests fix sizes and page data, so a
 * test states little more than texts and positions. Items with the font name "OCR" and a
 * confidence stand for recognised text, while native items carry a real font name and no
 * confidence.
 */
#include <gtest/gtest.h>

#include "pdf/ocr_cleanup.hpp"
#include "pdf/ocr_layout.hpp"
#include "pdf/ocr_rotation.hpp"

namespace tarn::pdf {
namespace {

// The width is fixed at 20 and the bottom is top plus height, so tests vary the vertical offset
// and height that line grouping depends on.
OcrResult box(std::string text, float left, float top, float height = 12) {
    return {std::move(text), left, top, left + 20, top + height, 0.9F};
}

TEST(OcrLayout, ResultsGroupIntoLinesWithinTheTolerance) {
    // At height 12 a difference of 6 in the tops joins two results and 9 splits them. Seven tenths
    // of the height, 8.4, lies between the two and agrees with the tolerance of 7 given for the
    // floor of 10.
    EXPECT_EQ(format_ocr_results_as_plain_text({box("a1", 0, 100), box("b1", 30, 106)}), "a1 b1");
    EXPECT_EQ(format_ocr_results_as_plain_text({box("a1", 0, 100), box("b1", 30, 109)}), "a1\nb1");
    // Short results use the floor of 10: tolerance 7.
    EXPECT_EQ(format_ocr_results_as_plain_text({box("x", 0, 0, 4), box("y", 30, 7, 4)}), "x y");
    // A difference of exactly 7 still joins, so the tolerance is inclusive; 7.5 is already a new
    // line.
    EXPECT_EQ(format_ocr_results_as_plain_text({box("x", 0, 0, 4), box("y", 30, 7.5F, 4)}), "x\ny");
    // Read left to right whatever the order given; blank results are left out.
    EXPECT_EQ(format_ocr_results_as_plain_text(
                  {box("world", 50, 10), box(" ", 0, 10), box("hello", 0, 11), box("next", 0, 40)}),
              "hello world\nnext");
    // No input and blank input both give an empty string rather than a stray newline or space.
    EXPECT_EQ(format_ocr_results_as_plain_text({}), "");
    EXPECT_EQ(format_ocr_results_as_plain_text({box("  ", 0, 0)}), "");
}

TEST(OcrWords, NormalisedWordsSplitAtEverythingButLettersAndNumbers) {
    // The single letter "a" is dropped, while "x86" survives because digits count as word
    // characters.
    EXPECT_EQ(normalized_text_words("Re-run a TEST, x86!"),
              (std::vector<std::string>{"re", "run", "test", "x86"}));
    // Lowercasing touches ASCII letters alone: the T becomes t, but the capital accented letters
    // around it stay as they are.
    EXPECT_EQ(normalized_text_words("caf\u00e9 \u00c9T\u00c9"),
              (std::vector<std::string>{"caf\u00e9", "\u00c9t\u00c9"}));
}

TEST(OcrWords, MeaningfulContentFollowsTheThreeRules) {
    // Each case holds the existing words, the candidate words and the verdict. One long new word
    // ("international") is enough and so are three short ones among ten, but a lone two-letter
    // newcomer is not. With nothing existing, two ordinary words count; an empty candidate adds
    // nothing.
    const std::vector<std::tuple<WordSet, WordSet, bool>> cases = {
        {{}, {"alpha", "beta"}, true},
        {{"alpha", "beta"}, {"alpha", "beta"}, false},
        {{"alpha", "beta", "gamma", "delta"},
         {"international", "alpha", "beta", "gamma", "delta"},
         true},
        {{"alpha", "beta", "gamma", "delta", "omega", "sigma", "theta"},
         {"one", "two", "six", "alpha", "beta", "gamma", "delta", "omega", "sigma", "theta"},
         true},
        {{"alpha", "beta", "gamma", "delta"}, {"ab", "alpha", "beta", "gamma", "delta"}, false},
        {{"alpha"}, {}, false},
    };
    // The candidate's size is printed on failure to help tell which case broke.
    for (const auto& [existing, candidate, adds] : cases) {
        EXPECT_EQ(words_add_meaningful_content(existing, candidate), adds) << candidate.size();
    }
}

TEST(OcrWords, ItemsBecomeWordResultsOrLineResults) {
    // The first item has a negative height and the second is blank with no confidence, to reach
    // the fallback paths of both conversions.
    const std::vector<TextItem> items = {
        {"two words", 10, 5, 40, -3, "OCR", std::nullopt, 0.5F},
        {"   ", 0, 0, 9, 9, std::nullopt, std::nullopt, std::nullopt},
    };
    // The item's width is shared equally among its words: 40 over two words gives 20 each, so
    // "words" runs from 10 + 20 = 30 to 50. The blank item yields no word.
    const auto words = text_items_to_scored_ocr_results(items);
    ASSERT_EQ(words.size(), 2U);
    EXPECT_EQ(words[1].text, "words");
    EXPECT_FLOAT_EQ(words[1].left, 30);
    EXPECT_FLOAT_EQ(words[1].right, 50);
    // The height of -3 counts as zero, which leaves the bottom at the top's 5 instead of above it.
    EXPECT_FLOAT_EQ(words[1].bottom, 5);
    EXPECT_FLOAT_EQ(words[1].confidence, 0.5F);
    const auto lines = text_items_to_ocr_line_results(items);
    // Unlike the word conversion, the line conversion keeps the blank item, and a missing
    // confidence becomes 1.
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(lines[0].text, "two words");
    EXPECT_FLOAT_EQ(lines[1].confidence, 1);
}

TextItem ocr_item(std::string text, float x, float y, float confidence = 0.9F) {
    return {std::move(text), x, y, 60, 12, "OCR", std::nullopt, confidence};
}

TextItem native_item(std::string text, float x, float y) {
    return {std::move(text), x, y, 60, 12, "DejaVuSans", 12.0F, std::nullopt};
}

ParsedPage page_of(std::vector<TextItem> items, std::string text) {
    return {1, std::move(text), std::move(items), 612, 792};
}

// Six pages cover the outcomes in order: native text untouched, noise suppressed, OCR prose kept,
// a short mixed page left alone, new OCR text merged, and repeated OCR text stripped.
TEST(OcrCleanup, PagesAreKeptStrippedOrSuppressedAsTheirOcrDeserves) {
    const std::vector<TextItem> prose = {
        ocr_item("Press the record button", 0, 100), ocr_item("to start a new track", 0, 120),
        ocr_item("and set the tempo with", 0, 140), ocr_item("the control knob.", 0, 160)};
    const std::string layer = "Chapter one of the manual explains the panel";
    std::vector<TextItem> mixed_items = {native_item(layer, 0, 20)};
    mixed_items.insert(mixed_items.end(), prose.begin(), prose.end());
    std::vector<TextItem> repeated_items = {native_item("Press the record button to start", 0, 20),
                                            ocr_item("Press the record", 0, 100),
                                            ocr_item("button to start", 0, 120)};
    std::vector<ParsedPage> pages = {
        page_of({native_item("native only", 0, 0)}, "native only"),
        page_of({ocr_item("|", 0, 0, 0.4F), ocr_item(".", 30, 40, 0.4F)}, "| ."),
        page_of(prose, "kept as it is"),
        page_of({native_item("short text 1234567", 0, 0), ocr_item("~", 0, 50)}, "short"),
        page_of(mixed_items, layer),
        page_of(repeated_items, "Press the record button to start"),
    };
    // The cleanup changes the pages in place, so the comparison needs a copy taken first.
    const auto before = pages;
    const OcrCleanupReport report = clean_pdf_parse_ocr_noise(pages, "eng");
    // Five of six, because the first page has no OCR item.
    EXPECT_EQ(report.pages_with_ocr, 5U);
    EXPECT_EQ(report.ocr_only_suppressed, 1U);
    EXPECT_EQ(report.mixed_stripped, 1U);

    EXPECT_EQ(pages[0].text, before[0].text);
    EXPECT_EQ(pages[1].text, "");
    EXPECT_TRUE(pages[1].text_items.empty());
    // The text stays the given one and is not rebuilt from the items, which say something else.
    EXPECT_EQ(pages[2].text, "kept as it is");
    EXPECT_EQ(pages[3].text, "short");
    // Beside so short a native text the "~" item stays, so noise alone does not get a mixed page
    // stripped.
    EXPECT_EQ(pages[3].text_items.size(), 2U);
    // One native item plus four OCR items: the OCR text adds words the layer lacks, so it is
    // appended after a blank line.
    EXPECT_EQ(pages[4].text_items.size(), 5U);
    EXPECT_EQ(pages[4].text, layer +
                                 "\n\nPress the record button\nto start a new track\nand set the "
                                 "tempo with\nthe control knob.");
    // Stripped: the page is the projection of its native items.
    ASSERT_EQ(pages[5].text_items.size(), 1U);
    EXPECT_EQ(pages[5].text, "Press the record button to start");
    EXPECT_EQ(pages[5].width, 612);
}

TEST(OcrRotation, QuarterTurnsMovePixelsAsThePartDraws) {
    // A 3 x 2 image: pixel value = index.
    std::vector<unsigned char> pixels;
    // Giving the three channels the same value lets one byte identify a pixel. The rows are 0 1 2
    // and 3 4 5.
    for (unsigned char i = 0; i < 6; ++i) {
        pixels.insert(pixels.end(), {i, i, i});
    }
    const auto top_row = [](const RgbImage& image) {
        std::vector<unsigned char> row;
        for (std::uint32_t x = 0; x < image.width; ++x) {
            // Three bytes per pixel, so x * 3 is the first channel of column x in the first row.
            row.push_back(image.pixels[x * 3]);
        }
        return row;
    };
    const RgbImage clockwise = rotate_rgb_image(pixels, 3, 2, OcrImageRotation::Clockwise90);
    EXPECT_EQ(clockwise.width, 2U);
    EXPECT_EQ(clockwise.height, 3U);
    // Turning clockwise makes the left column, read from the bottom up, the new top row: 3, 0.
    // Counter-clockwise it is the right column read downwards: 2, 5.
    EXPECT_EQ(top_row(clockwise), (std::vector<unsigned char>{3, 0}));
    const RgbImage counter = rotate_rgb_image(pixels, 3, 2, OcrImageRotation::CounterClockwise90);
    EXPECT_EQ(top_row(counter), (std::vector<unsigned char>{2, 5}));
    const RgbImage half = rotate_rgb_image(pixels, 3, 2, OcrImageRotation::Rotate180);
    EXPECT_EQ(top_row(half), (std::vector<unsigned char>{5, 4, 3}));
    EXPECT_EQ(rotate_rgb_image(pixels, 3, 2, OcrImageRotation::None).pixels, pixels);

    // Short input: the missing pixels come out white.
    const std::vector<unsigned char> short_input(pixels.begin(), pixels.begin() + 7);
    const RgbImage padded = rotate_rgb_image(short_input, 3, 2, OcrImageRotation::Rotate180);
    EXPECT_EQ(padded.pixels.size(), 18U);
    // The half turn sends source pixel 0 to place 5, whose bytes start at 15, and fills place 0
    // from the missing source pixel 5.
    EXPECT_EQ(padded.pixels[15], 0);
    EXPECT_EQ(padded.pixels[0], 255);
}

} // namespace
} // namespace tarn::pdf
