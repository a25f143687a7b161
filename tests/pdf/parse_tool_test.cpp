/*
 * Runs the real tool_pdf_parse command on PDFs generated for each test and checks its JSON answer.
 * The fixture's workspace supplies the root: a test writes a file there, calls w.parse with the
 * arguments under test, then inspects output, success and metadata. Text, JSON, OCR, file output
 * and screenshots are covered, along with some failures. Text-layer output is compared exactly,
 * whereas recognised text is held to a word accuracy, since OCR need not be perfect.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>

#include "pdf_workspace.hpp"
#include "support/files.hpp"
#include "support/pdf_fixtures.hpp"

namespace tarn::pdf {
namespace {

namespace fs = std::filesystem;
using tarn::testing::blank_page;
using tarn::testing::joined_lines;
using tarn::testing::manual_page_lines;
using tarn::testing::mixed_page;
using tarn::testing::PdfPageSpec;
using tarn::testing::scan_page;
using tarn::testing::text_page;
using tarn::testing::word_accuracy;
using tarn::testing::write_pdf;

// A fixture object is made afresh for each test, so files and folders of one test do not reach
// another.
class PdfParseTool : public ::testing::Test {
protected:
    testing::PdfWorkspace w;

    // Writes the PDF directly under the root and returns its absolute path. Tests may ignore the
    // result and pass the bare name, which the tool resolves against the workspace root.
    fs::path pdf(const std::string& name, const std::vector<PdfPageSpec>& pages) {
        const fs::path path = w.root() / name;
        write_pdf(path, pages);
        return path;
    }
};

TEST_F(PdfParseTool, ATextPdfReadsAsPagesOfText) {
    const fs::path path = pdf("text.pdf", {text_page({"First page, first line.", "Second line"}),
                                           text_page({"Page two says hello."})});
    const Json result = w.parse({{"path", path.string()}, {"ocrEnabled", false}});
    // Each page header begins with its own newline and pages are joined by two more, which gives
    // the three newlines before page 2. The output therefore also starts with a newline.
    const std::string expected = "\n--- Page 1 ---\nFirst page, first line.\nSecond line"
                                 "\n\n\n--- Page 2 ---\nPage two says hello.";
    EXPECT_EQ(result["output"], expected) << result;
    EXPECT_EQ(result["success"], true);
    // The dump is compared as text, so an additional key would fail the test; with OCR off there
    // is no ocr_fallback entry. The doubled braces are fmt's escape for literal ones. The text is
    // plain ASCII, so its byte size equals its character count.
    EXPECT_EQ(result["metadata"].dump(),
              fmt::format(R"({{"pdf_parse":{{"action":"parse","chars":{},"format":"text",)"
                          R"("ocr_enabled":false,"page_count":2,"path":"{}","truncated":false}}}})",
                          expected.size(), path.string()));
}

TEST_F(PdfParseTool, JsonLayoutHoldsPagesWithSizesAndItems) {
    const fs::path path = pdf("text.pdf", {text_page({"Hello layout"})});
    // Here the path is relative, and the numeric-looking targetPages is passed as a string because
    // it is a selection, not a number.
    const Json result = w.parse({{"path", "text.pdf"},
                                 {"outputFormat", "json"},
                                 {"ocrEnabled", false},
                                 {"targetPages", "1"}});
    ASSERT_EQ(result["success"], true) << result;
    const Json layout = Json::parse(result["output"].get<std::string>());
    ASSERT_EQ(layout["pages"].size(), 1U);
    const Json& page = layout["pages"][0];
    EXPECT_EQ(page["page"], 1);
    EXPECT_EQ(page["width"], 595);
    EXPECT_EQ(page["height"], 842);
    EXPECT_EQ(page["text"], "Hello layout");
    // The layout has one item per word, so the single line "Hello layout" gives two.
    ASSERT_EQ(page["text_items"].size(), 2U);
    EXPECT_EQ(page["text_items"][0]["text"], "Hello");
    EXPECT_NEAR(page["text_items"][0]["x"].get<double>(), 72, 1);
    EXPECT_TRUE(page["text_items"][0].contains("font_name"));
    // Confidence belongs to recognised text; an item from the text layer has a font name but
    // leaves this key out.
    EXPECT_FALSE(page["text_items"][0].contains("confidence"));
    // The JSON is indented by two spaces, which this prefix fixes as part of the output.
    EXPECT_TRUE(result["output"].get<std::string>().starts_with("{\n  \"pages\": [\n"));
}

// Adds a rotation in degrees to the plain fixture, so that each angle runs and reports as a
// separate test.
class PdfParseScan : public PdfParseTool, public ::testing::WithParamInterface<int> {};

TEST_P(PdfParseScan, AScanTurnedAnyWayIsReadByOcr) {
    const int rotation = GetParam();
    pdf("scan.pdf", {scan_page(manual_page_lines(), rotation)});
    // ocrEnabled is left out, which relies on OCR being on by default; the metadata check below
    // confirms it.
    const Json result = w.parse({{"path", "scan.pdf"}, {"outputFormat", "json"}});
    ASSERT_EQ(result["success"], true) << result;
    const Json page = Json::parse(result["output"].get<std::string>())["pages"][0];
    // Nine words in ten must match, which a page read sideways or upside down would not reach.
    EXPECT_GE(word_accuracy(joined_lines(manual_page_lines()), page["text"]), 0.9) << page["text"];
    // A quarter-turned scan's words lie in the upright frame, and so does the page size.
    EXPECT_EQ(page["width"], 595);
    EXPECT_EQ(page["height"], 842);
    ASSERT_FALSE(page["text_items"].empty());
    EXPECT_EQ(page["text_items"][0]["font_name"], "OCR");
    EXPECT_GT(page["text_items"][0]["confidence"].get<double>(), 0.3);
    EXPECT_EQ(result["metadata"]["pdf_parse"]["ocr_enabled"], true);
    // This key reports the second attempt on pages that came out empty, so its absence shows that
    // the first pass read the scan.
    EXPECT_FALSE(result["metadata"]["pdf_parse"].contains("ocr_fallback"));
}

INSTANTIATE_TEST_SUITE_P(Rotations, PdfParseScan, ::testing::Values(0, 90, 180, 270));

TEST_F(PdfParseTool, AMixedPageKeepsItsTextLayerAndGainsItsScannedText) {
    const std::vector<std::string> layer = {"Report of the quarterly meeting held in the hall.",
                                            "The scanned minutes follow below this line."};
    pdf("mixed.pdf", {mixed_page(layer, manual_page_lines())});
    const Json result = w.parse({{"path", "mixed.pdf"}});
    ASSERT_EQ(result["success"], true) << result;
    const std::string text = result["output"];
    // The text layer has to open the page unchanged, with a blank line between it and the
    // recognised part.
    EXPECT_TRUE(text.starts_with("\n--- Page 1 ---\n" + layer[0] + "\n" + layer[1] + "\n\n"))
        << text;
    EXPECT_GE(word_accuracy(joined_lines(manual_page_lines()), text), 0.9) << text;
    // Checks the layer and the scanned text together, so neither may be lost or garbled while the
    // other passes.
    EXPECT_GE(word_accuracy(joined_lines(layer) + joined_lines(manual_page_lines()), text), 0.9)
        << text;
}

TEST_F(PdfParseTool, ABlankPageIsTriedAgainAndReported) {
    pdf("blank.pdf", {text_page({"A page with words on it."}), blank_page()});
    // OCR is on by default here, and page 2 has nothing to read in either its text layer or its
    // image.
    const Json result = w.parse({{"path", "blank.pdf"}});
    ASSERT_EQ(result["success"], true) << result;
    // Page 1 has text and is not retried, so one page is attempted and none filled. The raw string
    // needs its own delimiter x because the message contains a closing parenthesis followed by a
    // quote, which would end a plain raw string early.
    EXPECT_EQ(result["metadata"]["pdf_parse"]["ocr_fallback"].dump(),
              R"x({"attempted_pages":1,"errors":["page 2 fallback OCR returned no readable text )x"
              R"x(from 0 result(s)"],"filled_pages":0})x");
    // The failed retry does not fail the call: the blank page keeps its header with nothing after
    // it.
    EXPECT_EQ(result["output"], "\n--- Page 1 ---\nA page with words on it.\n\n\n--- Page 2 ---\n");
}

TEST_F(PdfParseTool, TheFullOutputGoesToTheOutputPathAndTheInlineOneIsCut) {
    pdf("text.pdf", {text_page({"One short line of text here."})});
    // The output folder does not exist yet, so the tool has to create both levels, and the path is
    // relative to the workspace root.
    const Json result = w.parse({{"path", "text.pdf"},
                                 {"ocrEnabled", false},
                                 {"outputPath", "out/deep/text.txt"},
                                 {"maxInlineChars", 10}});
    ASSERT_EQ(result["success"], true) << result;
    const std::string full = "\n--- Page 1 ---\nOne short line of text here.";
    const fs::path written = w.root() / "out/deep/text.txt";
    EXPECT_EQ(tarn::testing::read_file(written), full);
    // The limit applies to the preview alone, not to the sentence before it. The first 10
    // characters are the newline and "--- Page ", so the preview breaks off ahead of the page
    // number.
    EXPECT_EQ(result["output"],
              fmt::format("Parsed 1 page from {} and wrote {} characters to {}.\n\nPreview:\n{}\n\n"
                          "[Output truncated to 10 characters. Provide output_path to save the "
                          "full result.]",
                          (w.root() / "text.pdf").string(), full.size(), written.string(),
                          full.substr(0, 10)));
    EXPECT_EQ(result["metadata"]["pdf_parse"]["output_path"], written.string());
    EXPECT_EQ(result["metadata"]["pdf_parse"]["truncated"], true);
    // The count describes the full text that was written, not the shortened preview.
    EXPECT_EQ(result["metadata"]["pdf_parse"]["chars"], full.size());

    // Naming an existing folder as the output file is refused, and this kind of failure carries no
    // metadata.
    fs::create_directories(w.root() / "folder");
    const Json into_dir =
        w.parse({{"path", "text.pdf"}, {"ocrEnabled", false}, {"outputPath", "folder"}});
    EXPECT_EQ(into_dir["success"], false);
    EXPECT_FALSE(into_dir.contains("metadata"));
    EXPECT_EQ(into_dir["output"],
              fmt::format("Path '{}' is not a file", (w.root() / "folder").string()));
}

// Compares the eight signature bytes that open a PNG file. The hex escape ends at the P, since P
// is not a hex digit, and no byte is zero, so the literal is compared whole.
bool is_png(const fs::path& path) {
    return tarn::testing::read_file(path).starts_with("\x89PNG\r\n\x1a\n");
}

TEST_F(PdfParseTool, ScreenshotsArePngFilesPerPage) {
    pdf("two.pdf", {text_page({"one"}), text_page({"two"})});
    // A low resolution keeps the rendering quick, and the other OCR language does not stop a
    // screenshot from succeeding.
    const Json result = w.parse({{"path", "two.pdf"},
                                 {"action", "screenshot"},
                                 {"outputDir", "shots"},
                                 {"dpi", 30},
                                 {"ocrLanguage", "deu"}});
    ASSERT_EQ(result["success"], true) << result;
    const fs::path shots = w.root() / "shots";
    // Pages are numbered from 1 in the file names and listed in page order, one path to a line.
    EXPECT_EQ(result["output"],
              fmt::format("Generated 2 screenshots:\n{}\n{}", (shots / "page_1.png").string(),
                          (shots / "page_2.png").string()));
    EXPECT_TRUE(is_png(shots / "page_1.png"));
    EXPECT_TRUE(is_png(shots / "page_2.png"));
    EXPECT_EQ(result["metadata"]["pdf_parse"]["screenshots"].size(), 2U);
    EXPECT_EQ(result["metadata"]["pdf_parse"]["output_dir"], shots.string());

    // The page range is checked after the output folder is made: the call fails, yet the folder
    // exists and the metadata still names it.
    const Json outside = w.parse({{"path", "two.pdf"},
                                  {"action", "screenshot"},
                                  {"outputDir", "later"},
                                  {"targetPages", "3"}});
    EXPECT_EQ(outside["success"], false);
    EXPECT_EQ(outside["output"],
              "Could not create screenshots: page 3 is outside the document, which has 2 pages");
    EXPECT_EQ(outside["metadata"]["pdf_parse"]["output_dir"], (w.root() / "later").string());
    EXPECT_TRUE(fs::is_directory(w.root() / "later"));

    // A missing outputDir is caught before there is anything to report, so this failure has no
    // metadata, unlike the one above.
    const Json no_dir = w.parse({{"path", "two.pdf"}, {"action", "screenshot"}});
    EXPECT_EQ(no_dir["output"], "output_dir is required when action is screenshot.");
    EXPECT_FALSE(no_dir.contains("metadata"));
}

} // namespace
} // namespace tarn::pdf
