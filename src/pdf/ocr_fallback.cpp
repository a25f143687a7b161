/*
 * Finds the pages whose text is blank, has the parser render just those, and fills them with text
 * read by OCR. Rendered images arrive one at a time in a callback that decodes, recognises and
 * stores. Problems are gathered in the report instead of being returned, so pages filled before or
 * after a bad one keep their text. Only the text of a page is changed, not its items.
 */
#include "pdf/ocr_fallback.hpp"

#include <algorithm>
#include <bit>

#include <fmt/format.h>

#include "attachments/images/png_codec.hpp"
#include "pdf/ocr_engine.hpp"
#include "pdf/ocr_layout.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::pdf {

namespace {

using attachments::images::DecodedImage;

bool is_blank(const ParsedPage& page) {
    return platform::text::trim_unicode_whitespace(page.text).empty();
}

// 8-bit RGB of any decoded PNG: grey is spread to three channels, alpha dropped, 16-bit samples
// keep their high byte.
std::vector<unsigned char> to_rgb8(const DecodedImage& image) {
    // Widened before multiplying, so that large images do not overflow 32 bits.
    const std::size_t pixels = std::size_t{image.size.width} * image.size.height;
    const std::size_t sample_bytes = image.bit_depth == 16 ? 2 : 1;
    // On a little-endian machine the high byte of a 16-bit sample comes second: 0x1234 is stored
    // as 34 12, so an offset of 1 picks 12. In the other cases the offset is 0.
    const std::size_t high_byte = sample_bytes == 2 && std::endian::native == std::endian::little;
    std::vector<unsigned char> rgb(pixels * 3);
    const auto sample = [&](std::size_t pixel, unsigned channel) {
        // Pixel 2, channel 1 of an 8-bit RGB image is byte (2 * 3 + 1) * 1 + 0 = 7. Positions past
        // the end of the samples read as 255, which is white.
        const std::size_t at = (pixel * image.channels + channel) * sample_bytes + high_byte;
        return at < image.samples.size() ? static_cast<unsigned char>(image.samples[at])
                                         : static_cast<unsigned char>(255);
    };
    for (std::size_t pixel = 0; pixel < pixels; ++pixel) {
        // One or two channels mean grey, with or without alpha, so channel 0 serves all three
        // colours. A fourth channel is never reached.
        const bool grey = image.channels < 3;
        for (unsigned channel = 0; channel < 3; ++channel) {
            rgb[pixel * 3 + channel] = sample(pixel, grey ? 0 : channel);
        }
    }
    return rgb;
}

} // namespace

OcrFallbackReport fill_empty_pdf_parse_ocr_pages_from_screenshots(
    const PdfParser& parser, const workspace::files::WorkspaceFile& input,
    std::vector<ParsedPage>& pages, const std::optional<std::string>& tessdata,
    std::string_view language) {
    OcrFallbackReport report;
    PageSelection blank;
    for (const ParsedPage& page : pages) {
        if (is_blank(page)) {
            // A range of one page, its first and last number being the same.
            blank.push_back({page.page_number, page.page_number});
        }
    }
    // Counts the blank pages found, even if rendering fails later.
    report.attempted_pages = blank.size();
    if (blank.empty()) {
        return report;
    }
    const OrientationAwareTesseractOcrEngine engine(tessdata);
    std::size_t rendered = 0;
    // Each failure is noted and answered with success, so that one bad page does not end the
    // rendering of the rest.
    const auto read_page = [&](RenderedPage image) -> Status {
        // Counted before decoding, so an image that cannot be decoded is not also reported as no
        // pages rendered.
        ++rendered;
        auto decoded = attachments::images::decode_png(image.png);
        if (!decoded) {
            report.errors.push_back(fmt::format("page {} screenshot decode failed: {}",
                                                image.page_number, decoded.error()));
            return {};
        }
        const std::vector<unsigned char> rgb = to_rgb8(*decoded);
        const OcrOptions options{std::string(language), static_cast<std::uint32_t>(image.dpi)};
        auto results = engine.recognize(rgb, decoded->size.width, decoded->size.height, options);
        if (!results) {
            report.errors.push_back(
                fmt::format("page {} fallback OCR failed: {}", image.page_number, results.error()));
            return {};
        }
        std::string text = format_ocr_results_as_plain_text(*results);
        // Tested before the page is touched, so a read without visible text is reported and not
        // counted as filled.
        if (platform::text::trim_unicode_whitespace(text).empty()) {
            report.errors.push_back(
                fmt::format("page {} fallback OCR returned no readable text from {} result(s)",
                            image.page_number, results->size()));
            return {};
        }
        // Looked up by page number, since only some pages are rendered and their order says
        // nothing about the index in `pages`.
        const auto page = std::ranges::find(pages, image.page_number, &ParsedPage::page_number);
        if (page != pages.end()) {
            page->text = std::move(text);
            ++report.filled_pages;
        }
        return {};
    };
    auto rendering = parser.screenshots(input, blank, read_page);
    // Pages filled before a rendering error keep their text. The check for no pages applies only
    // when rendering succeeded, so a failure is reported once.
    if (!rendering) {
        report.errors.push_back(fmt::format("screenshot render failed: {}", rendering.error()));
    } else if (rendered == 0) {
        report.errors.push_back("screenshot render returned no pages");
    }
    return report;
}

} // namespace tarn::pdf
