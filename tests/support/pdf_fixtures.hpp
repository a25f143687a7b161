#pragma once

#include <filesystem>
#include <string>
#include <vector>

// PDFs written at test time with cairo: pages with a text layer, scanned pages (text drawn into
// an image, possibly lying turned) and pages with both.
namespace tarn::testing {

struct PdfPageSpec {
    // Lines of the page's text layer, from the top.
    std::vector<std::string> text_lines;
    // Lines drawn into a scanned image below the text layer (the whole page without one).
    std::vector<std::string> scan_lines;
    // How far the scan lies turned clockwise: 0, 90, 180 or 270 degrees. A quarter-turned scan
    // fills a landscape page.
    int scan_rotation = 0;
    // The page size in points; A4 when 0.
    double width = 0;
    double height = 0;
};

PdfPageSpec text_page(std::vector<std::string> lines, double width = 0, double height = 0);
PdfPageSpec scan_page(std::vector<std::string> lines, int rotation = 0);
PdfPageSpec mixed_page(std::vector<std::string> text_lines, std::vector<std::string> scan_lines);
PdfPageSpec blank_page();

void write_pdf(const std::filesystem::path& path, const std::vector<PdfPageSpec>& pages);

// The same page `count` times, written quickly.
void write_repeated_pdf(const std::filesystem::path& path, const PdfPageSpec& page, int count);

// An A4 page showing one grey image of side x side pixels, white with a black band across its
// middle, Flate-compressed (a few hundred kilobytes for 20,000 pixels a side).
void write_huge_image_pdf(const std::filesystem::path& path, int side);

// A copy of `plain` encrypted with qpdf (AES-256) with the user password `password`.
void write_encrypted_pdf(const std::filesystem::path& plain, const std::filesystem::path& path,
                         const std::string& password);

// Six lines of plain manual prose that OCR reads back reliably.
const std::vector<std::string>& manual_page_lines();

// The lines, each ended by a newline.
std::string joined_lines(const std::vector<std::string>& lines);

// The share of `expected`'s words that `actual` holds in the same order (a longest common
// subsequence of words, compared without case and punctuation).
double word_accuracy(const std::string& expected, const std::string& actual);

} // namespace tarn::testing
