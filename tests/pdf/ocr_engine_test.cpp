/*
 * Runs real Tesseract recognition on generated scans, from a single image up to whole documents.
 * Pages are written as PDFs, rendered to RGB pixels, turned where a test needs it, recognized and
 * then scored or compared with the known text. The later tests cover the engine that tries several
 * orientations, the fallback that fills empty pages from screenshots, and the correction of page
 * sizes after a turned read. All but the last need language data that the tessdata helper can
 * find.
 */
#include <gtest/gtest.h>

#include <fcntl.h>

#include "pdf/ocr_engine.hpp"
#include "pdf/ocr_fallback.hpp"
#include "pdf/ocr_layout.hpp"
#include "pdf/ocr_pages.hpp"
#include "pdf/ocr_quality.hpp"
#include "pdf/ocr_rotation.hpp"
#include "pdf/parse_options.hpp"
#include "platform/pdf/document.hpp"
#include "support/pdf_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace tarn::pdf {
namespace {

namespace fs = std::filesystem;

// No path is configured, so the lookup goes through the default candidates. Calling value() makes
// a failed lookup stop the test at once instead of surfacing later as a poor recognition result.
std::optional<std::string> tessdata() {
    return resolve_pdf_parse_tessdata_path(pdf_parse_tessdata_candidates(std::nullopt), true)
        .value();
}

class OcrEngineTest : public ::testing::Test {
protected:
    // The directory must exist before the next member is initialized, because fs::canonical fails
    // on a missing path. It also resolves symbolic links in the temporary path.
    tarn::testing::TempDir temp{"tarn-ocr"};
    fs::path root = fs::canonical(temp.path());

    // Opens the root directory but not the file itself, so a name without a file behind it can be
    // passed on to test a missing document.
    workspace::files::WorkspaceFile input(const std::string& name) {
        return {platform::fs::CallRoot::open(root).value(), root / name, name};
    }
    // The first page of `name` rendered at 150 dpi.
    RgbImage render(const std::string& name) {
        auto fd = workspace::files::open_beneath_for_reading(input(name));
        auto document = platform::pdf::PdfDocument::open(std::move(fd.value()), std::nullopt);
        return document.value().render(0, 150).value();
    }
};

TEST_F(OcrEngineTest, TheUprightReadOfAScanScoresHighest) {
    tarn::testing::write_pdf(root / "scan.pdf",
                             {tarn::testing::scan_page(tarn::testing::manual_page_lines())});
    const RgbImage upright = render("scan.pdf");
    // Filled in loop order, so index 0 is the upright read that the others are compared with.
    std::vector<OcrQualityScore> scores;
    for (const auto rotation :
         {OcrImageRotation::None, OcrImageRotation::Clockwise90, OcrImageRotation::Rotate180,
          OcrImageRotation::CounterClockwise90}) {
        const RgbImage turned =
            rotate_rgb_image(upright.pixels, upright.width, upright.height, rotation);
        // Takes the size from the turned image, because a quarter turn swaps width and height.
        auto results = recognize_with_tesseract(turned.pixels, turned.width, turned.height,
                                                tessdata(), {"en", 150});
        ASSERT_TRUE(results) << results.error();
        // Scoring uses "eng", since the code "en" does not switch on the English heuristics.
        scores.push_back(score_ocr_results_for_language(*results, "eng"));
    }
    EXPECT_TRUE(is_plausible_ocr_text(scores[0])) << score_line(scores[0]);
    for (std::size_t i = 1; i < scores.size(); ++i) {
        // Clear margins are required, not just a higher score, so that small differences in
        // recognition do not decide the orientation.
        EXPECT_GT(scores[0].score, scores[i].score + 12) << score_line(scores[i]);
        EXPECT_GT(scores[0].readable_words, scores[i].readable_words + 2) << score_line(scores[i]);
        // Read from the turned image, the upright run is the turned candidate that wins.
        EXPECT_TRUE(should_use_orientation_candidate(scores[i], scores[0],
                                                     OcrImageRotation::Rotate180, "eng"));
    }
}

TEST_F(OcrEngineTest, AnUpsideDownPageIsReadTurnedBackAndABlankOneAsNothing) {
    tarn::testing::write_pdf(root / "scan.pdf",
                             {tarn::testing::scan_page(tarn::testing::manual_page_lines())});
    const RgbImage upright = render("scan.pdf");
    const OrientationAwareTesseractOcrEngine engine(tessdata());
    EXPECT_EQ(engine.name(), "tesseract-orientation-aware");
    const RgbImage upside_down = rotate_rgb_image(upright.pixels, upright.width, upright.height,
                                                  OcrImageRotation::Rotate180);
    auto read =
        engine.recognize(upside_down.pixels, upside_down.width, upside_down.height, {"eng", 150});
    ASSERT_TRUE(read) << read.error();
    // Nine words in ten are enough, which leaves room for single misread words while a page read
    // upside down would still fail.
    EXPECT_GE(tarn::testing::word_accuracy(
                  tarn::testing::joined_lines(tarn::testing::manual_page_lines()),
                  format_ocr_results_as_plain_text(*read)),
              0.9);
    // Word boxes must lie within the page, whose size a half turn leaves unchanged.
    for (const OcrResult& word : *read) {
        EXPECT_LE(word.right, static_cast<float>(upright.width));
        EXPECT_LE(word.bottom, static_cast<float>(upright.height));
    }
    // A blank image reads as nothing in every turn.
    const std::vector<unsigned char> white(std::size_t{200} * 100 * 3, 255);
    // 200 by 100 pixels at three bytes each fill the 60000-byte buffer exactly. The next call
    // claims 101 rows, which would need 60600 bytes, and gets an error instead of an empty result.
    EXPECT_TRUE(engine.recognize(white, 200, 100, {"eng", 0}).value().empty());
    EXPECT_FALSE(engine.recognize(white, 200, 101, {"eng", 0}));
}

TEST_F(OcrEngineTest, TheFallbackFillsBlankPagesFromTheirScreenshots) {
    tarn::testing::write_pdf(root / "scans.pdf",
                             {tarn::testing::scan_page(tarn::testing::manual_page_lines()),
                              tarn::testing::blank_page(),
                              tarn::testing::scan_page(tarn::testing::manual_page_lines(), 90)});
    // The parser is built with OCR off, so the scans come back without text and the fallback has
    // something to fill.
    const PdfParser without_ocr = build_pdf_parser(
        build_pdf_parse_config(false, {}, {}, {}, false, {}, {}, {}, {}, {}), false, std::nullopt);
    auto pages = without_ocr.parse(input("scans.pdf"));
    ASSERT_TRUE(pages) << pages.error();
    ASSERT_EQ(pages->size(), 3U);
    // Changes the pages in place. The blank page is reported as an error, yet page 3 after it is
    // still filled, so one failure does not end the run.
    const OcrFallbackReport report = fill_empty_pdf_parse_ocr_pages_from_screenshots(
        without_ocr, input("scans.pdf"), *pages, tessdata(), "eng");
    EXPECT_EQ(report.attempted_pages, 3U);
    EXPECT_EQ(report.filled_pages, 2U);
    EXPECT_EQ(report.errors,
              (std::vector<std::string>{
                  "page 2 fallback OCR returned no readable text from 0 result(s)"}));
    EXPECT_GE(
        tarn::testing::word_accuracy(
            tarn::testing::joined_lines(tarn::testing::manual_page_lines()), (*pages)[0].text),
        0.9);
    EXPECT_GE(
        tarn::testing::word_accuracy(
            tarn::testing::joined_lines(tarn::testing::manual_page_lines()), (*pages)[2].text),
        0.9);
    // The fallback supplies plain text without positioned items.
    EXPECT_TRUE((*pages)[2].text_items.empty());

    // Text made of white space counts as empty, so both pages are attempted. The missing document
    // gives one error for the whole rendering, not one for each page.
    std::vector<ParsedPage> blank = {{1, "", {}, 10, 10}, {2, " \n", {}, 10, 10}};
    const OcrFallbackReport missing = fill_empty_pdf_parse_ocr_pages_from_screenshots(
        without_ocr, input("gone.pdf"), blank, tessdata(), "eng");
    EXPECT_EQ(missing.attempted_pages, 2U);
    EXPECT_EQ(missing.filled_pages, 0U);
    ASSERT_EQ(missing.errors.size(), 1U);
    EXPECT_TRUE(missing.errors[0].starts_with("screenshot render failed: ")) << missing.errors[0];
}

TEST(OcrPages, OnlyPagesReadWhollyByOcrFromATurnedImageAreResized) {
    // Builds a 10 by 10 item from its right and bottom edges, the values that decide whether it
    // fits the page. "OCR" marks it as recognized text; the native item on page 2 has no such
    // mark.
    const auto ocr = [](float right, float bottom) {
        return TextItem{"w", right - 10, bottom - 10, 10, 10, "OCR", std::nullopt, 0.9F};
    };
    // Page 1 reaches 780, too wide for 612 but inside the turned size of 792 by 612, so its sides
    // are swapped. The others keep theirs: page 2 mixes in native text, page 3 is over by just 2,
    // page 4 has no items, and page 5 at 900 would not fit when turned either.
    std::vector<ParsedPage> pages = {
        {1, "", {ocr(780, 600)}, 612, 792},
        {2,
         "",
         {ocr(780, 600), TextItem{"native", 0, 0, 1, 1, std::nullopt, std::nullopt, std::nullopt}},
         612,
         792},
        {3, "", {ocr(614, 600)}, 612, 792},
        {4, "", {}, 612, 792},
        {5, "", {ocr(900, 600)}, 612, 792},
    };
    normalize_orientation_corrected_ocr_pages(pages);
    EXPECT_EQ(pages[0].width, 792);
    EXPECT_EQ(pages[0].height, 612);
    for (std::size_t i = 1; i < pages.size(); ++i) {
        EXPECT_EQ(pages[i].width, 612) << i;
    }
}

} // namespace
} // namespace tarn::pdf
