/*
 * Reads and renders PDF pages and merges recognised words into their text. Parsing first walks the
 * selected pages in order on the calling thread, collecting the text layer and noting which pages
 * need OCR; a second pass then renders and recognises those pages on several threads. Positions
 * are kept in points, 72 to the inch, and converted to pixels only around a render, so each
 * conversion must use the resolution that render really had. Screenshots share the page selection
 * and the render bounds, and the two formatters turn finished pages into text or JSON.
 */
#include "pdf/parser.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "attachments/images/png_codec.hpp"
#include "pdf/log_targets.hpp"
#include "pdf/ocr_layout.hpp"
#include "platform/log/logger.hpp"
#include "platform/pdf/document.hpp"
#include "platform/text/unicode.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"

namespace tarn::pdf {

namespace {

using platform::pdf::PdfDocument;
using platform::pdf::PdfWord;
using workspace::files::WorkspaceFile;

// A render never holds more than 4096 x 4096 pixels, nor a side above 16384: larger pages are
// rendered at a lower resolution.
constexpr double kMaxRenderPixels = 4096.0 * 4096.0;
constexpr double kMaxRenderSide = 16384.0;
// Text smaller than this (in points) is left out unless small text is kept.
constexpr float kSmallTextHeight = 1.0F;
// A page with fewer letters and digits than this in its text layer goes to OCR when its render at
// the check resolution shows ink outside the layer's words on at least the given share of its
// pixels: scans, pictures and drawings, not the layer's own glyphs. Pages of plenty of text are
// taken as they are.
constexpr std::size_t kOcrTextThreshold = 200;
constexpr double kInkCheckDpi = 18.0;
// At 18 pixels per inch a page of 612 x 792 points is about 153 x 198 pixels, or 30294, so some 61
// dark pixels outside the words are enough.
constexpr double kInkShare = 0.002;

// Opens the file beneath its workspace root and hands it to the document, which reads from the
// open file and not from a path.
Result<PdfDocument> open_document(const WorkspaceFile& input,
                                  const std::optional<std::string>& password) {
    TARN_TRY(file, workspace::files::open_beneath_for_reading(input));
    return PdfDocument::open(std::move(file), password);
}

std::string outside_text(std::uint32_t page, int page_count) {
    return fmt::format("page {} is outside the document, which has {} page{}", page, page_count,
                       page_count == 1 ? "" : "s");
}

// The pages asked for (all when none), at most `max_pages` of them. A range may run past the
// end of the document and stops there; a page or range that starts outside it fails.
Result<std::vector<std::uint32_t>> selected_pages(const std::optional<PageSelection>& asked,
                                                  int page_count, std::uint64_t max_pages) {
    // A negative page count would become a huge number in the unsigned cast, so it is raised to
    // zero first.
    const auto last_page = static_cast<std::uint32_t>(std::max(page_count, 0));
    PageSelection ranges = asked.value_or(PageSelection{});
    // An empty document with no pages asked for leaves the ranges empty and gives an empty list.
    // Naming any page of it fails in the loop below.
    if (!asked && last_page > 0) {
        ranges.push_back({1, last_page});
    }
    std::uint64_t count = 0;
    for (PageRange& range : ranges) {
        if (range.first == 0 || range.first > last_page) {
            return fail(outside_text(range.first, page_count));
        }
        // In a document of 10 pages, a range of 8 to 20 becomes 8 to 10 and counts 3. The start
        // was checked just before, so clipping cannot move the end in front of a valid range's
        // start.
        range.last = std::min(range.last, last_page);
        count += range.last - range.first + 1;
    }
    // The caller's limit is applied before the fixed one, so a document of 20000 pages passes when
    // max_pages is 100.
    count = std::min(count, max_pages);
    if (count > kMaxPagesPerCall) {
        return fail(fmt::format("{} pages were asked for, and one call reads at most {}. Choose "
                                "fewer pages with target_pages or max_pages.",
                                count, kMaxPagesPerCall));
    }
    std::vector<std::uint32_t> pages;
    pages.reserve(count);
    for (const PageRange& range : ranges) {
        // Stops in the middle of a range once the count is reached. Ranges keep their given order,
        // and a page that lies in two of them is listed twice.
        for (std::uint64_t page = range.first; page <= range.last && pages.size() < count; ++page) {
            pages.push_back(static_cast<std::uint32_t>(page));
        }
    }
    return pages;
}

// The configured resolution, lowered so that the page fits the render bounds.
double render_dpi(platform::pdf::PageSize size, double dpi) {
    // Sizes are in points, 72 to the inch. A side below one point counts as one, which keeps the
    // divisions below away from zero.
    const double width = std::max<double>(size.width, 1.0) * dpi / 72.0;
    const double height = std::max<double>(size.height, 1.0) * dpi / 72.0;
    double scale = std::min({1.0, kMaxRenderSide / width, kMaxRenderSide / height});
    // The scale acts on both sides, so the pixel count changes with its square, hence the root. A
    // page of 7200 x 7200 points at 100 dpi would be 10000 x 10000 pixels; the scale becomes
    // 0.4096 and the result 40.96 dpi.
    scale = std::min(scale, std::sqrt(kMaxRenderPixels / (width * height)));
    return dpi * scale;
}

// Renders the page small, masks the boxes of the known words and counts the dark pixels left over.
// The page's text_items must be filled beforehand, or its own glyphs count as ink. A failed render
// answers false, and the page keeps its text layer without OCR.
bool has_ink_beyond_text(const PdfDocument& document, const ParsedPage& page) {
    const double dpi = render_dpi({page.width, page.height}, kInkCheckDpi);
    auto image = document.render(static_cast<int>(page.page_number) - 1, dpi);
    if (!image) {
        return false;
    }
    // The words' boxes in pixels, a pixel wider on every side for antialiased edges.
    std::vector<bool> text(std::size_t{image->width} * image->height, false);
    const double scale = dpi / 72.0;
    for (const TextItem& item : page.text_items) {
        const auto clamp_x = [&](double v) { return std::clamp<double>(v, 0, image->width); };
        const auto clamp_y = [&](double v) { return std::clamp<double>(v, 0, image->height); };
        // Clamping comes before the cast, because a negative value has no defined conversion to
        // unsigned, and it keeps the box inside the mask. The right edge is exclusive and the cast
        // drops fractions, hence 2 and not 1. At a scale of 0.25, a word at x 100 with width 50
        // covers pixels 25 to 37 and masks 24 to 38.
        const auto x0 = static_cast<std::uint32_t>(clamp_x(item.x * scale - 1));
        const auto x1 = static_cast<std::uint32_t>(clamp_x((item.x + item.width) * scale + 2));
        const auto y0 = static_cast<std::uint32_t>(clamp_y(item.y * scale - 1));
        const auto y1 = static_cast<std::uint32_t>(clamp_y((item.y + item.height) * scale + 2));
        for (std::uint32_t y = y0; y < y1; ++y) {
            std::fill_n(text.begin() + static_cast<std::ptrdiff_t>(y) * image->width + x0, x1 - x0,
                        true);
        }
    }
    std::size_t ink = 0;
    for (std::size_t pixel = 0; pixel < text.size(); ++pixel) {
        const unsigned char* rgb = image->pixels.data() + pixel * 3;
        // Weighted brightness from 0 to 255 in whole numbers; below 160 counts as dark. Pure red
        // gives 76 and is ink, pure yellow gives 229 and is not.
        const unsigned luma = (rgb[0] * 3U + rgb[1] * 6U + rgb[2]) / 10U;
        ink += !text[pixel] && luma < 160 ? 1 : 0;
    }
    // The share is taken of all pixels, masked ones included. The minimum of 4 matters for renders
    // under 2000 pixels, where the share alone would let one to three specks pass.
    return static_cast<double>(ink) >= kInkShare * static_cast<double>(text.size()) && ink >= 4;
}

// Counts code points, not bytes, and skips spaces and punctuation: "p. 12" gives 3. A layer made
// up of dots or rules therefore still counts as having little text.
std::size_t letters_and_digits(std::string_view text) {
    std::size_t count = 0;
    while (!text.empty()) {
        const auto next = platform::text::next_utf8_char(text);
        text.remove_prefix(next.length);
        count += platform::text::is_unicode_alphanumeric(next.code_point) ? 1 : 0;
    }
    return count;
}

// The layer's words as items; text under 1 pt tall is left out unless small text is kept.
Status add_layer_items(const PdfDocument& document, ParsedPage& page, bool with_fonts,
                       bool keep_small_text) {
    // Page numbers start at 1 and document indexes at 0.
    TARN_TRY(words, document.words(static_cast<int>(page.page_number) - 1, with_fonts));
    for (PdfWord& word : words) {
        if (!keep_small_text && word.height < kSmallTextHeight) {
            continue;
        }
        // A layer word has no confidence; only words from OCR carry one.
        page.text_items.push_back({.text = std::move(word.text),
                                   .x = word.x,
                                   .y = word.y,
                                   .width = word.width,
                                   .height = word.height,
                                   .font_name = std::move(word.font_name),
                                   .font_size = word.font_size,
                                   .confidence = std::nullopt});
    }
    return {};
}

// True when a single layer item covers more than half of the word's area; cover by several items
// is not added up. For a 10 x 10 word, an overlap of 5 x 10 is exactly half and does not count,
// while 6 x 10 does. A word without area never overlaps.
bool overlaps_layer(const TextItem& word, const std::vector<TextItem>& layer) {
    const float area = std::max(word.width, 0.0F) * std::max(word.height, 0.0F);
    for (const TextItem& item : layer) {
        const float w =
            std::min(word.x + word.width, item.x + item.width) - std::max(word.x, item.x);
        const float h =
            std::min(word.y + word.height, item.y + item.height) - std::max(word.y, item.y);
        if (w > 0 && h > 0 && w * h * 2 > area) {
            return true;
        }
    }
    return false;
}

// Adds the words OCR read where the layer has none, as items and as lines after the layer's text.
void merge_ocr_words(ParsedPage& page, const std::vector<OcrResult>& results, double dpi) {
    // Turns pixels back into points, so dpi must be the value the page was rendered at, not the
    // configured one. At 150 dpi the scale is 0.48, and pixel 100 lies at 48 points.
    const auto scale = static_cast<float>(72.0 / dpi);
    // A copy, because the loop appends to text_items: recognised words are compared with the
    // original layer only, never with each other.
    const std::vector<TextItem> layer = page.text_items;
    std::vector<OcrResult> kept;
    for (const OcrResult& result : results) {
        TextItem item{.text = result.text,
                      .x = result.left * scale,
                      .y = result.top * scale,
                      .width = (result.right - result.left) * scale,
                      .height = (result.bottom - result.top) * scale,
                      .font_name = kOcrFontName,
                      .font_size = std::nullopt,
                      .confidence = result.confidence};
        if (overlaps_layer(item, layer)) {
            continue;
        }
        page.text_items.push_back(std::move(item));
        // The line formatter gets the results in their original pixel positions, and only those
        // that were kept, so the text and the items stay in agreement.
        kept.push_back(result);
    }
    const std::string ocr_text = format_ocr_results_as_plain_text(kept);
    if (ocr_text.empty()) {
        return;
    }
    // This is a view into page.text; the new string is built completely before it replaces the old
    // one.
    const std::string_view layer_text = platform::text::trim_trailing_unicode_whitespace(page.text);
    page.text = layer_text.empty() ? ocr_text : fmt::format("{}\n\n{}", layer_text, ocr_text);
}

// Three channels of 8 bits each, matching the byte layout of the render.
Result<std::string> png_of(const platform::pdf::RgbImage& image) {
    attachments::images::DecodedImage decoded{
        {image.width, image.height}, 3, 8, std::string(image.pixels.begin(), image.pixels.end())};
    return attachments::images::encode_png(decoded);
}

} // namespace

// Reading is sequential, and any error in it fails the whole call; errors in the OCR pass are only
// logged. All pages are in the vector before the first thread starts, so it does not grow while
// workers hold references into it.
Result<std::vector<ParsedPage>> PdfParser::parse(const WorkspaceFile& input) const {
    TARN_TRY(document, open_document(input, config_.password));
    TARN_TRY(asked, validate_pdf_parse_target_pages(config_.target_pages));
    TARN_TRY(numbers, selected_pages(asked, document.page_count(), config_.max_pages));
    std::vector<ParsedPage> pages;
    pages.reserve(numbers.size());
    std::vector<std::size_t> for_ocr;
    std::size_t text_bytes = 0;
    for (const std::uint32_t number : numbers) {
        const int index = static_cast<int>(number) - 1;
        const platform::pdf::PageSize size = document.page_size(index);
        TARN_TRY(text, document.text(index));
        // Adds up the text layers only, across all pages so far; words from OCR come later and are
        // not counted.
        text_bytes += text.size();
        if (text_bytes > kMaxParsedTextBytes) {
            return fail(fmt::format("the pages read up to page {} hold more than {} MiB of text. "
                                    "Choose fewer pages with target_pages or max_pages.",
                                    number, kMaxParsedTextBytes >> 20));
        }
        ParsedPage page{number, std::move(text), {}, size.width, size.height};
        // The engine may be null, in which case no page is sent to OCR even with the option on.
        const bool may_need_ocr =
            config_.ocr_enabled && engine_ && letters_and_digits(page.text) < kOcrTextThreshold;
        // Word boxes are needed for the JSON layout and for the ink check. A page with plenty of
        // text skips them for text output, so its text_items stay empty. Fonts are requested for
        // JSON alone.
        if (config_.json_output || may_need_ocr) {
            TARN_CHECK(
                add_layer_items(document, page, config_.json_output, config_.preserve_small_text));
        }
        if (may_need_ocr && has_ink_beyond_text(document, page)) {
            // The page is appended just below, so the current size is the index it will have.
            for_ocr.push_back(pages.size());
        }
        pages.push_back(std::move(page));
    }
    if (for_ocr.empty()) {
        return pages;
    }
    // Poppler renders one page at a time; the recognitions run side by side.
    std::mutex render_lock;
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        // Each step takes the next index from the shared counter, so a page goes to exactly one
        // worker, which may change it without a lock.
        for (std::size_t i = next++; i < for_ocr.size(); i = next++) {
            ParsedPage& page = pages[for_ocr[i]];
            double dpi = 0;
            Result<platform::pdf::RgbImage> image;
            {
                // Held for the render alone. Recognition runs outside it and is called from
                // several threads at once on the same engine.
                const std::lock_guard hold(render_lock);
                dpi = render_dpi({page.width, page.height}, config_.dpi);
                image = document.render(static_cast<int>(page.page_number) - 1, dpi);
            }
            if (!image) {
                TARN_LOG_WARN(kPdfToolsLogTarget, "[pdf-parse] page {} OCR skipped: {}",
                              page.page_number, image.error());
                // Leaves the page with its text layer and goes on to the next one.
                continue;
            }
            // The engine gets a whole number, so 40.96 becomes 40; the merge below uses the exact
            // value to place the words.
            const OcrOptions options{config_.ocr_language, static_cast<std::uint32_t>(dpi)};
            auto results = engine_->recognize(image->pixels, image->width, image->height, options);
            if (!results) {
                TARN_LOG_WARN(kPdfToolsLogTarget, "[pdf-parse] page {} OCR failed: {}",
                              page.page_number, results.error());
                continue;
            }
            merge_ocr_words(page, *results, dpi);
        }
    };
    // With 4 workers configured, 2 pages for OCR and 8 hardware threads, this gives 2. The
    // hardware count may be reported as 0 and is raised to 1.
    const std::size_t workers = std::min<std::uint64_t>(
        {config_.num_workers, for_ocr.size(), std::max(1U, std::thread::hardware_concurrency())});
    std::vector<std::jthread> threads;
    // Starts at 1 because the calling thread works too. Even a configured count of 0 gets the
    // pages done, on this thread alone.
    for (std::size_t i = 1; i < workers; ++i) {
        threads.emplace_back(work);
    }
    work();
    // Destroying the jthreads joins them. This has to happen before the return, since workers may
    // still be writing to the pages being handed back.
    threads.clear();
    return pages;
}

Status PdfParser::screenshots(const WorkspaceFile& input, const std::optional<PageSelection>& pages,
                              const RenderedPageSink& sink) const {
    TARN_TRY(document, open_document(input, config_.password));
    TARN_TRY(numbers, selected_pages(pages, document.page_count(), config_.max_pages));
    for (const std::uint32_t number : numbers) {
        const int index = static_cast<int>(number) - 1;
        // Computed for each page, as pages may differ in size; a large one gets a lower resolution
        // than its neighbours.
        const double dpi = render_dpi(document.page_size(index), config_.dpi);
        TARN_TRY(image, document.render(index, dpi));
        TARN_TRY(png, png_of(image));
        // The PNG is moved to the sink, so one page is held here at a time. An error from the sink
        // ends the loop, and later pages are not rendered.
        TARN_CHECK(sink({number, std::move(png), dpi}));
    }
    return {};
}

std::string format_pages_as_text(const std::vector<ParsedPage>& pages) {
    std::string text;
    for (const ParsedPage& page : pages) {
        if (!text.empty()) {
            text += "\n\n";
        }
        // A page without text still gets its heading, so the page numbers in the output show no
        // gaps for blank pages.
        text += fmt::format("\n--- Page {} ---\n{}", page.page_number, page.text);
    }
    return text;
}

Result<std::string> format_pages_as_json(const std::vector<ParsedPage>& pages) {
    Json list = Json::array();
    for (const ParsedPage& page : pages) {
        Json items = Json::array();
        for (const TextItem& item : page.text_items) {
            Json entry = {{"text", item.text},
                          {"x", item.x},
                          {"y", item.y},
                          {"width", item.width},
                          {"height", item.height}};
            // Missing values are left out instead of written as null. A merged OCR word has a font
            // name and a confidence but no font size.
            if (item.font_name) {
                entry["font_name"] = *item.font_name;
            }
            if (item.font_size) {
                entry["font_size"] = *item.font_size;
            }
            if (item.confidence) {
                entry["confidence"] = *item.confidence;
            }
            items.push_back(std::move(entry));
        }
        list.push_back({{"page", page.page_number},
                        {"width", page.width},
                        {"height", page.height},
                        {"text", page.text},
                        {"text_items", std::move(items)}});
    }
    // The encoder reports a failure by throwing, which is turned into an error result here so that
    // callers need only check the status.
    try {
        return Json{{"pages", std::move(list)}}.dump(2);
    } catch (const std::exception& error) {
        return fail(error.what());
    }
}

} // namespace tarn::pdf
