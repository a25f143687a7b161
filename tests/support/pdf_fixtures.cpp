/*
 * Builds the PDF files that tests read, and scores the text read back from them. write_pdf hands
 * each page spec to draw_page, which puts text lines on the PDF surface as text and gets scan
 * lines as a bitmap from scan_image. Two writers go round cairo: the huge image page is assembled
 * as raw PDF objects around a zlib stream, and encryption is left to the qpdf program.
 * word_accuracy compares expected and actual text by the words they share in order.
 */
#include "support/pdf_fixtures.hpp"

#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <numbers>
#include <sstream>

#include <fmt/format.h>

#include "platform/text/ascii.hpp"
#include "support/process.hpp"

namespace tarn::testing {

namespace {

namespace fs = std::filesystem;

constexpr double kA4Width = 595;
constexpr double kA4Height = 842;
constexpr double kScanDpi = 200;
constexpr double kTextSize = 12;
constexpr double kScanTextSize = 14;
constexpr double kLineGap = 1.6;
constexpr double kMargin = 72;

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using Context = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

// Lines from `top`, `gap` apart.
void draw_lines(cairo_t* cr, const std::vector<std::string>& lines, double size, double top,
                double gap) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The left margin grows with the text size: 72 at size 12, but about 233 for a scan's 38.9
        // pixel text. The position is a baseline, so the first line sits one gap below `top`;
        // starting at `top` itself would push its letters above the area.
        cairo_move_to(cr, kMargin * size / kTextSize, top + static_cast<double>(i + 1) * gap);
        cairo_show_text(cr, lines[i].c_str());
    }
}

// The lines drawn black on white at the scan resolution on an upright area of the given size
// (points), then turned clockwise by `rotation` degrees.
Surface scan_image(const std::vector<std::string>& lines, double width, double height,
                   int rotation) {
    const double scale = kScanDpi / 72;
    const int w = static_cast<int>(std::lround(width * scale));
    const int h = static_cast<int>(std::lround(height * scale));
    Surface upright(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h), cairo_surface_destroy);
    {
        Context cr(cairo_create(upright.get()), cairo_destroy);
        // A new RGB24 surface is black, so without this fill the black text would not show. The
        // gap used below is the height over the line count plus one: six lines on 2339 pixels lie
        // about 334 apart and leave one gap free at the bottom.
        cairo_set_source_rgb(cr.get(), 1, 1, 1);
        cairo_paint(cr.get());
        // Spread over the whole area, as a scanned letter's paragraphs are.
        draw_lines(cr.get(), lines, kScanTextSize * scale, 0,
                   h / static_cast<double>(lines.size() + 1));
    }
    if (rotation == 0) {
        return upright;
    }
    // A quarter turn swaps the sides of the bitmap; 180 degrees keeps them.
    const bool quarter = rotation % 180 != 0;
    const int tw = quarter ? h : w;
    const int th = quarter ? w : h;
    Surface turned(cairo_image_surface_create(CAIRO_FORMAT_RGB24, tw, th), cairo_surface_destroy);
    Context cr(cairo_create(turned.get()), cairo_destroy);
    // Cairo applies these to the drawing in reverse order: the upright image's centre moves to the
    // origin, the image turns there, and the centre moves to the middle of the target. Positive
    // angles turn clockwise because y points down. At 90 degrees the upright top left corner lands
    // at the top right.
    cairo_translate(cr.get(), tw / 2.0, th / 2.0);
    cairo_rotate(cr.get(), rotation * std::numbers::pi / 180);
    cairo_translate(cr.get(), -w / 2.0, -h / 2.0);
    cairo_set_source_surface(cr.get(), upright.get(), 0, 0);
    cairo_paint(cr.get());
    return turned;
}

void draw_page(cairo_surface_t* surface, const PdfPageSpec& page) {
    // Only a page without text lines turns landscape. An A4 scan at 90 degrees gets an 842 x 595
    // page, while scan_image is still given the upright 595 x 842 area and returns a bitmap that
    // fills the landscape page once turned.
    const bool quarter = page.text_lines.empty() && page.scan_rotation % 180 != 0;
    double width = page.width > 0 ? page.width : kA4Width;
    double height = page.height > 0 ? page.height : kA4Height;
    if (quarter) {
        std::swap(width, height);
    }
    // The size holds for the current page only if it is set before anything is drawn on that page.
    cairo_pdf_surface_set_size(surface, width, height);
    Context cr(cairo_create(surface), cairo_destroy);
    draw_lines(cr.get(), page.text_lines, kTextSize, kMargin, kTextSize * kLineGap);
    // `top` leaves two line gaps after the last text baseline. With six text lines that baseline
    // is at 72 + 6 * 19.2 = 187.2 points and the scan area begins at 72 + 8 * 19.2 = 225.6.
    if (!page.scan_lines.empty()) {
        // Below the text layer, or the whole page without one.
        const double top = page.text_lines.empty()
                               ? 0
                               : kMargin + (static_cast<double>(page.text_lines.size()) + 2) *
                                               kTextSize * kLineGap;
        const double area_width = quarter ? height : width;
        const double area_height = quarter ? width : height - top;
        Surface image = scan_image(page.scan_lines, area_width, area_height, page.scan_rotation);
        // The move comes before the scaling so that `top` counts in points. After the scaling one
        // unit is one bitmap pixel, which brings 1653 pixels back to about 595 points.
        cairo_translate(cr.get(), 0, top);
        cairo_scale(cr.get(), 72 / kScanDpi, 72 / kScanDpi);
        cairo_set_source_surface(cr.get(), image.get(), 0, 0);
        cairo_paint(cr.get());
    }
    // Ends the page, also a blank one; without it the next spec would be drawn over this page.
    cairo_show_page(cr.get());
}

// Splits at every byte that is not alphanumeric, so "Don't stop" gives "don", "t" and "stop". The
// added space ends the last word, which would otherwise be dropped. The cast is needed because
// std::isalnum is undefined for negative char values.
std::vector<std::string> plain_words(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : text + " ") {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            word += c;
        } else if (!word.empty()) {
            words.push_back(platform::text::ascii_lower(word));
            word.clear();
        }
    }
    return words;
}

} // namespace

// The initializer follows the field order of PdfPageSpec, so reordering the fields breaks these
// builders. A width or height of 0 makes draw_page take the A4 size.
PdfPageSpec text_page(std::vector<std::string> lines, double width, double height) {
    return {std::move(lines), {}, 0, width, height};
}

PdfPageSpec scan_page(std::vector<std::string> lines, int rotation) {
    return {{}, std::move(lines), rotation, 0, 0};
}

PdfPageSpec mixed_page(std::vector<std::string> text_lines, std::vector<std::string> scan_lines) {
    return {std::move(text_lines), std::move(scan_lines), 0, 0, 0};
}

PdfPageSpec blank_page() {
    return {};
}

void write_pdf(const fs::path& path, const std::vector<PdfPageSpec>& pages) {
    Surface surface(cairo_pdf_surface_create(path.c_str(), kA4Width, kA4Height),
                    cairo_surface_destroy);
    for (const PdfPageSpec& page : pages) {
        draw_page(surface.get(), page);
    }
    // Finishing writes out what is still pending, so the status is read only afterwards. Cairo
    // keeps the first error on the surface, which lets this one check cover the drawing too.
    cairo_surface_finish(surface.get());
    ASSERT_EQ(cairo_surface_status(surface.get()), CAIRO_STATUS_SUCCESS) << path;
}

// `count` must not be negative: the conversion to size_t would turn it into a huge number.
void write_repeated_pdf(const fs::path& path, const PdfPageSpec& page, int count) {
    write_pdf(path, std::vector<PdfPageSpec>(static_cast<std::size_t>(count), page));
}

// Compresses row by row, so the raw pixels are not held at once: 20,000 a side would take 400 MB.
// `side` must be at least 1, since only the last row finishes the stream.
void write_huge_image_pdf(const fs::path& path, int side) {
    z_stream stream{};
    ASSERT_EQ(deflateInit(&stream, Z_BEST_COMPRESSION), Z_OK);
    std::string image;
    std::vector<unsigned char> row(static_cast<std::size_t>(side));
    std::vector<unsigned char> out(1 << 16);
    for (int y = 0; y < side; ++y) {
        // One byte per pixel, 0 black and 255 white. Both bounds are exclusive: for a side of 100,
        // rows 46 to 54 are black.
        std::fill(row.begin(), row.end(), y > side * 9 / 20 && y < side * 11 / 20 ? 0 : 255);
        stream.next_in = row.data();
        stream.avail_in = static_cast<uInt>(row.size());
        const int flush = y + 1 == side ? Z_FINISH : Z_NO_FLUSH;
        // A full output buffer may mean that deflate holds more, so it is called again until it
        // leaves room.
        do {
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            deflate(&stream, flush);
            image.append(reinterpret_cast<const char*>(out.data()), out.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    // An image fills a unit square, which the matrix stretches to the whole page.
    const std::string content = "q 595 0 0 842 0 0 cm /Im0 Do Q";
    // The position in this list sets the object number, from 1 up. The references inside the
    // strings (pages 2, page 3, image 4, content 5) depend on this order.
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /XObject << /Im0 4 "
        "0 R >> >> /Contents 5 0 R >>",
        fmt::format("<< /Type /XObject /Subtype /Image /Width {0} /Height {0} /ColorSpace "
                    "/DeviceGray /BitsPerComponent 8 /Filter /FlateDecode /Length {1} >>\nstream\n",
                    side, image.size()) +
            image + "\nendstream",
        fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content),
    };
    std::string pdf = "%PDF-1.7\n";
    std::vector<std::size_t> offsets;
    // Each offset is taken before its object is appended, so it points at the "N 0 obj" line the
    // cross-reference table must name.
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += fmt::format("{} 0 obj\n", i + 1) + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    // Every table entry must be exactly 20 bytes, hence the ten padded digits and the space before
    // the newline. The extra entry is object 0, the head of the free list.
    pdf += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
    for (const std::size_t offset : offsets) {
        pdf += fmt::format("{:010} 00000 n \n", offset);
    }
    pdf += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n",
                       objects.size() + 1, xref);
    // Binary mode keeps the bytes as counted; a translated newline would shift the offsets.
    std::ofstream(path, std::ios::binary) << pdf;
}

void write_encrypted_pdf(const fs::path& plain, const fs::path& path, const std::string& password) {
    // The passwords come in qpdf's order, user then owner. The suffix keeps the two different.
    auto child = ChildProcess::spawn({.argv = {"qpdf", "--encrypt", password, password + "-owner",
                                               "256", "--", plain.string(), path.string()},
                                      .environment = current_environment(),
                                      .log_file = std::nullopt});
    ASSERT_TRUE(child) << child.error();
    ASSERT_EQ(child->wait_for_exit(std::chrono::seconds(30)), 0) << "qpdf failed";
}

const std::vector<std::string>& manual_page_lines() {
    static const std::vector<std::string> lines = {
        "Press the record button to start a new track.",
        "Set the tempo with the control knob and play",
        "the sequence from the start. This simple song",
        "will use the notes you have played before.",
        "Read the features of every operation with care",
        "and keep the manual close at hand for later.",
    };
    return lines;
}

std::string joined_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

// Extra words in `actual` cost nothing; missing or misplaced ones lower the share. Expected "a b
// c" against "a x c" matches two of three words and gives 0.67. An expected text without words
// gives 1.
double word_accuracy(const std::string& expected, const std::string& actual) {
    const auto want = plain_words(expected);
    const auto got = plain_words(actual);
    if (want.empty()) {
        return 1;
    }
    // One row of the subsequence table is updated in place for each expected word. row[j] is the
    // longest match of the words so far with the first j actual words.
    std::vector<std::size_t> row(got.size() + 1, 0);
    for (const std::string& word : want) {
        std::size_t diagonal = 0;
        for (std::size_t j = 1; j <= got.size(); ++j) {
            // Saves the old value before it is overwritten: for the next column it is the diagonal
            // cell, the match before both current words.
            const std::size_t above = row[j];
            row[j] = word == got[j - 1] ? diagonal + 1 : std::max(row[j], row[j - 1]);
            diagonal = above;
        }
    }
    return static_cast<double>(row[got.size()]) / static_cast<double>(want.size());
}

} // namespace tarn::testing
