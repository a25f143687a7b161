/*
 * Gives the PDF tool damaged, locked, misplaced and oversized input, and checks that it answers
 * with a clear message or stays within its page, pixel and memory bounds. The tests write their
 * documents into a temporary workspace and mostly go through its parse helper, which takes JSON
 * arguments and returns a JSON result with success, output and sometimes metadata. The page
 * selection test calls the tool directly so that it can run under a memory limit. Expected
 * messages are compared word for word, so a change of wording in the tool has to be repeated here.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fmt/format.h>

#include <fstream>

#include "pdf/parse_tool.hpp"
#include "pdf_workspace.hpp"
#include "platform/json/record.hpp"
#include "support/files.hpp"
#include "support/memory_limit.hpp"
#include "support/pdf_fixtures.hpp"

namespace tarn::pdf {
namespace {

namespace fs = std::filesystem;
using tarn::testing::PdfPageSpec;

// Width and height from a PNG file's header.
std::pair<std::uint32_t, std::uint32_t> png_size(const fs::path& path) {
    // A PNG starts with an 8-byte signature, then the header chunk's 4-byte length and 4-byte
    // type, which puts the width at byte 16 and the height at byte 20. A file shorter than 24
    // bytes makes at() throw, which fails the test.
    const std::string bytes = tarn::testing::read_file(path);
    const auto be32 = [&](std::size_t at) {
        // PNG numbers are big-endian: 00 00 04 D8 is 4 * 256 + 216 = 1240. The cast to unsigned
        // char comes before widening, because a plain char may be signed and a byte such as D8
        // would then be negative.
        return (std::uint32_t{static_cast<unsigned char>(bytes.at(at))} << 24) |
               (std::uint32_t{static_cast<unsigned char>(bytes.at(at + 1))} << 16) |
               (std::uint32_t{static_cast<unsigned char>(bytes.at(at + 2))} << 8) |
               std::uint32_t{static_cast<unsigned char>(bytes.at(at + 3))};
    };
    return {be32(16), be32(20)};
}

// The leading colons matter: inside tarn, a bare "testing" finds the project's own namespace
// before GoogleTest's.
class PdfBadInput : public ::testing::Test {
protected:
    // The workspace must stay declared before the path below it, whose initializer calls w.root();
    // members are initialized in order of declaration.
    testing::PdfWorkspace w;
    fs::path text_pdf = w.root() / "text.pdf";

    // Two pages with known text. The expected outputs and the "which has 2 pages" messages below
    // depend on this count.
    void SetUp() override {
        tarn::testing::write_pdf(text_pdf,
                                 {tarn::testing::text_page({"Secret minutes of the meeting."}),
                                  tarn::testing::text_page({"Second page."})});
    }
    fs::path file(const std::string& name, const std::string& bytes) {
        const fs::path path = w.root() / name;
        tarn::testing::write_file(path, bytes);
        return path;
    }
};

TEST_F(PdfBadInput, EachBrokenDocumentGetsItsClearAnswer) {
    // Kept for two uses: its first 20 bytes become header.pdf, and the comparison at the end shows
    // that no call wrote to the input.
    const std::string pdf_bytes = tarn::testing::read_file(text_pdf);
    tarn::testing::write_encrypted_pdf(text_pdf, w.root() / "locked.pdf", "s3cret");
    // Starts and ends like a PDF but holds no objects, whereas the next file lacks even the
    // header. Both must end in the same message.
    file("garbage.pdf", "%PDF-1.7\nthis is no object at all\n%%EOF\n");
    file("noise.pdf", std::string(4096, '\x07'));
    file("empty.pdf", "");
    file("header.pdf", pdf_bytes.substr(0, 20));
    fs::create_directories(w.root() / "folder.pdf");
    // has_metadata separates two kinds of refusal. In the table, path errors and a malformed range
    // come without metadata; a document that cannot be opened, a page past its end and a missing
    // OCR language come with it.
    struct Case {
        Json arguments;
        std::string output;
        bool has_metadata;
    };
    const std::string root = w.root().string();
    const std::vector<Case> cases = {
        {{{"path", "locked.pdf"}},
         "Could not parse document: file is encrypted and needs a password",
         true},
        {{{"path", "locked.pdf"}, {"password", "wrong"}},
         "Could not parse document: incorrect password",
         true},
        {{{"path", "garbage.pdf"}}, "Could not parse document: file is not a readable PDF", true},
        {{{"path", "noise.pdf"}}, "Could not parse document: file is not a readable PDF", true},
        {{{"path", "empty.pdf"}}, "Could not parse document: file is not a readable PDF", true},
        {{{"path", "header.pdf"}}, "Could not parse document: file is not a readable PDF", true},
        {{{"path", "missing.pdf"}},
         fmt::format("Path '{}/missing.pdf' does not exist", root),
         false},
        {{{"path", "folder.pdf"}}, fmt::format("Path '{}/folder.pdf' is not a file", root), false},
        {{{"path", "/etc/hostname"}}, "Path '/etc/hostname' is outside the workspace", false},
        {{{"path", "text.pdf"}, {"targetPages", "2-1"}},
         "Invalid target_pages: invalid range: 2-1",
         false},
        {{{"path", "text.pdf"}, {"targetPages", "9"}},
         "Could not parse document: page 9 is outside the document, which has 2 pages",
         true},
        {{{"path", "text.pdf"}, {"ocrLanguage", "deu"}},
         "OCR language `deu` is not installed. Supported OCR language: eng.",
         true},
    };
    for (const Case& c : cases) {
        const Json result = w.parse(c.arguments);
        EXPECT_EQ(result["success"], false) << c.arguments;
        EXPECT_EQ(result["output"], c.output) << c.arguments;
        EXPECT_EQ(result.contains("metadata"), c.has_metadata) << result;
    }
    // The document was locked with "s3cret", so the spaces around the password must be dropped for
    // it to open.
    const Json unlocked = w.parse({{"path", "locked.pdf"}, {"password", " s3cret "}});
    EXPECT_EQ(unlocked["output"],
              "\n--- Page 1 ---\nSecret minutes of the meeting.\n\n\n--- Page 2 ---\nSecond page.")
        << unlocked;
    // The input is never changed.
    EXPECT_EQ(tarn::testing::read_file(text_pdf), pdf_bytes);
}

TEST_F(PdfBadInput, PageZeroIsOutsideTheDocument) {
    // Pages count from 1. "0-1" and "1,0" also name the valid page 1, yet the whole call is
    // refused instead of returning that page alone.
    for (const char* pages : {"0", "0-1", "1,0"}) {
        const Json result = w.parse({{"path", "text.pdf"}, {"targetPages", pages}});
        EXPECT_EQ(result["success"], false) << pages;
        EXPECT_EQ(result["output"],
                  "Could not parse document: page 0 is outside the document, which has 2 pages")
            << pages;
    }
}

// A PDF keeps its cross-reference data at the end, so each cut loses it and reading depends on how
// much can be recovered. Either outcome passes, but a success has to begin with page 1 and a
// failure has to carry the usual prefix.
TEST_F(PdfBadInput, ATruncatedDocumentIsReadAsFarAsItGoesOrRefused) {
    const std::string bytes = tarn::testing::read_file(text_pdf);
    for (const std::size_t keep : {bytes.size() / 2, bytes.size() - 40, std::size_t{400}}) {
        const std::string name = fmt::format("cut-{}.pdf", keep);
        file(name, bytes.substr(0, keep));
        const Json result = w.parse({{"path", name}});
        if (result["success"] == true) {
            EXPECT_TRUE(result["output"].get<std::string>().starts_with("\n--- Page 1 ---"))
                << result;
        } else {
            EXPECT_TRUE(
                result["output"].get<std::string>().starts_with("Could not parse document: "))
                << result;
        }
    }
}

TEST_F(PdfBadInput, TenThousandPagesParseOnlyThePageLimit) {
    const fs::path many = w.root() / "many.pdf";
    tarn::testing::write_repeated_pdf(many, tarn::testing::text_page({"A page among many."}),
                                      10000);
    const Json result = w.parse({{"path", "many.pdf"}, {"maxInlineChars", 100}});
    ASSERT_EQ(result["success"], true) << result;
    // No maxPages is given, so the default limit of 1000 out of 10000 pages applies, and the
    // result says that it was truncated.
    EXPECT_EQ(result["metadata"]["pdf_parse"]["page_count"], 1000);
    EXPECT_EQ(result["metadata"]["pdf_parse"]["truncated"], true);
    // The page limit counts selected pages, not page numbers: 9996 to 10000 is five pages, which
    // just fits a limit of 5 even at the far end of the document.
    const Json five =
        w.parse({{"path", "many.pdf"}, {"maxPages", 5}, {"targetPages", "9996-10000"}});
    EXPECT_EQ(five["metadata"]["pdf_parse"]["page_count"], 5);
    EXPECT_TRUE(
        five["output"].get<std::string>().ends_with("--- Page 10000 ---\nA page among many."));
}

TEST_F(PdfBadInput, OneCallReadsAtMostFiveThousandPages) {
    tarn::testing::write_repeated_pdf(w.root() / "many.pdf",
                                      tarn::testing::text_page({"A page among many."}), 10000);
    // The number asked for is the smaller of the selected pages and maxPages: 6000 of 10000 in the
    // first call, and 1-6000 under a limit of 100000 in the second. Both give 6000, which is over
    // 5000 and is refused instead of being cut down.
    const std::string refused = "Could not parse document: 6000 pages were asked for, and one "
                                "call reads at most 5000. Choose fewer pages with target_pages "
                                "or max_pages.";
    EXPECT_EQ(w.parse({{"path", "many.pdf"}, {"maxPages", 6000}})["output"], refused);
    EXPECT_EQ(
        w.parse({{"path", "many.pdf"}, {"targetPages", "1-6000"}, {"maxPages", 100000}})["output"],
        refused);
    // A range past the end stops at the last page.
    const Json tail =
        w.parse({{"path", "many.pdf"}, {"targetPages", "9990-4294967295"}, {"maxPages", 100000}});
    ASSERT_EQ(tail["success"], true) << tail["output"];
    EXPECT_EQ(tail["metadata"]["pdf_parse"]["page_count"], 11);
}

// A selection is never expanded to its page numbers: a range to the largest page costs no more
// than the pages the document has.
TEST_F(PdfBadInput, AnyPageSelectionIsReadInBoundedMemory) {
    const std::string two_pages =
        "\n--- Page 1 ---\nSecret minutes of the meeting.\n\n\n--- Page 2 ---\nSecond page.";
    struct Case {
        std::string target_pages;
        bool screenshot;
        bool success;
        std::string output;
    };
    // An end past the document is cut back, but a start past it is an error. Overlapping,
    // unordered ranges still give each page once and in document order. The long selection has
    // 2048 ones and 2049 commas, 4097 bytes in all, one more than is allowed.
    const std::vector<Case> cases = {
        {"1-4294967295", false, true, two_pages},
        {"2-4294967295, 1, 1-4294967295", false, true, two_pages},
        {"0-4294967295", false, false,
         "Could not parse document: page 0 is outside the document, which has 2 pages"},
        {"3-4294967295", false, false,
         "Could not parse document: page 3 is outside the document, which has 2 pages"},
        {std::string(kMaxTargetPagesBytes / 2, '1') +
             std::string(kMaxTargetPagesBytes / 2 + 1, ','),
         false, false, "Invalid target_pages: the selection is longer than 4096 bytes"},
        {"1-4294967295", true, true,
         fmt::format("Generated 2 screenshots:\n{0}/shots/page_1.png\n{0}/shots/page_2.png",
                     w.root().string())},
    };
    for (const auto& c : cases) {
        PdfParseRequest request;
        request.path = "text.pdf";
        request.action = c.screenshot ? PdfParseAction::Screenshot : PdfParseAction::Parse;
        request.output_dir = "shots";
        request.target_pages = c.target_pages;
        // OCR stays off, so the memory limit measures page selection, text extraction and
        // rendering.
        request.ocr_enabled = false;
        request.workspace_root = w.root().string();
        // The limit is 512 MiB. Expanding 1-4294967295 into 4-byte page numbers would need about
        // 16 GiB, so an expanded selection could not get through. The result leaves the lambda as
        // text and is parsed outside it.
        auto answer = tarn::testing::run_with_memory_limit(std::size_t{512} << 20, [&] {
            return json::write(run_pdf_parse_tool(request, w.allowlist(), {})).dump();
        });
        // Messages show the first 40 characters, since one selection is thousands of bytes long.
        ASSERT_TRUE(answer) << c.target_pages.substr(0, 40) << ": " << answer.error();
        const Json result = Json::parse(*answer);
        EXPECT_EQ(result["success"], c.success) << c.target_pages.substr(0, 40);
        EXPECT_EQ(result["output"], c.output) << c.target_pages.substr(0, 40);
    }
}

TEST_F(PdfBadInput, AHugePageRendersWithinTheRenderBounds) {
    const fs::path huge = w.root() / "huge.pdf";
    tarn::testing::write_pdf(huge,
                             {tarn::testing::text_page({"A very large page."}, 20000, 20000)});
    // At 72 points to the inch, 20000 points at a million dpi would be about 278 million pixels a
    // side, so the requested resolution has to be lowered.
    const Json shot = w.parse(
        {{"path", "huge.pdf"}, {"action", "screenshot"}, {"outputDir", "shots"}, {"dpi", 1e6}});
    ASSERT_EQ(shot["success"], true) << shot;
    const auto [width, height] = png_size(w.root() / "shots/page_1.png");
    // Widened to 64 bits before multiplying; a 32-bit product could wrap around and slip under the
    // bound of 16777216 pixels.
    EXPECT_LE(std::uint64_t{width} * height, 4096U * 4096U);
    // The lower bound keeps the limit honest: shrinking the page to a tiny picture would satisfy
    // the line above.
    EXPECT_GT(width, 1000U);
    const Json parsed = w.parse({{"path", "huge.pdf"}, {"dpi", 1e6}});
    ASSERT_EQ(parsed["success"], true) << parsed;
    EXPECT_TRUE(
        parsed["output"].get<std::string>().starts_with("\n--- Page 1 ---\nA very large page."));
}

TEST_F(PdfBadInput, AnImageOfTwentyThousandPixelsASideIsReadInBoundedMemory) {
    tarn::testing::write_huge_image_pdf(w.root() / "image.pdf", 20000);
    const Json parsed = w.parse({{"path", "image.pdf"}});
    ASSERT_EQ(parsed["success"], true) << parsed;
    EXPECT_EQ(parsed["metadata"]["pdf_parse"]["page_count"], 1);
    const Json shot =
        w.parse({{"path", "image.pdf"}, {"action", "screenshot"}, {"outputDir", "shots"}});
    ASSERT_EQ(shot["success"], true) << shot;
    // The screenshot follows the size of the page, far below the image's 20000 pixels a side.
    EXPECT_EQ(png_size(w.root() / "shots/page_1.png"), std::make_pair(1240U, 1754U));
#if !defined(__SANITIZE_ADDRESS__)
    // Its pixels alone would take 400 MB as grey and 1.2 GB as RGB. AddressSanitizer's shadow
    // and quarantine make the peak meaningless, so only the plain build measures it.
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss is in kilobytes, so the bound is 400 MiB. It is the highest value since
    // the process started, so tests that ran earlier in the same process count towards it.
    EXPECT_LT(usage.ru_maxrss, 400L * 1024) << "peak resident kilobytes";
#endif
}

} // namespace
} // namespace tarn::pdf
