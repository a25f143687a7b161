/*
 * Lays word boxes out as text: blank words are dropped, the rest are sorted by top and left,
 * gathered into lines, and each line is sorted by left and joined with spaces. Page items take the
 * same path, because project_page turns them into OCR results first. The sorting and grouping work
 * on pointers into the caller's vector, so that vector must not change while a layout runs.
 */
#include "pdf/ocr_layout.hpp"

#include <algorithm>
#include <cmath>
#include <compare>

#include "platform/text/utf8.hpp"

namespace tarn::pdf {

namespace {

using platform::text::trim_unicode_whitespace;

// std::strong_order ranks NaN and signed zeros too, so the sorts keep a consistent order even for
// odd coordinates, which a plain < would not give.
bool before(float a, float b) {
    return std::strong_order(a, b) < 0;
}

// The anchor is the running mean of the tops of the line's results.
struct Line {
    float anchor = 0;
    std::vector<const OcrResult*> results;
};

} // namespace

std::string format_ocr_results_as_plain_text(const std::vector<OcrResult>& results) {
    std::vector<const OcrResult*> kept;
    for (const OcrResult& result : results) {
        if (!trim_unicode_whitespace(result.text).empty()) {
            kept.push_back(&result);
        }
    }
    if (kept.empty()) {
        return {};
    }
    std::ranges::stable_sort(kept, [](const OcrResult* a, const OcrResult* b) {
        if (std::strong_order(a->top, b->top) != 0) {
            return before(a->top, b->top);
        }
        return before(a->left, b->left);
    });
    float height_sum = 0;
    for (const OcrResult* result : kept) {
        height_sum += std::abs(result->bottom - result->top);
    }
    // Two results count as one line within 70% of the mean height, which is taken as at least 10:
    // a mean of 20 gives 14, a mean of 6 gives 7.
    const float tolerance = std::max(height_sum / static_cast<float>(kept.size()), 10.0F) * 0.7F;
    std::vector<Line> lines;
    for (const OcrResult* result : kept) {
        // Takes the first line in reach, not the nearest one.
        auto line = std::ranges::find_if(lines, [&](const Line& candidate) {
            return std::abs(candidate.anchor - result->top) <= tolerance;
        });
        if (line == lines.end()) {
            lines.push_back({result->top, {result}});
            continue;
        }
        const auto m = static_cast<float>(line->results.size());
        // Weighs the old anchor by the results already there, so this must run before the push:
        // anchor 100 with two results and a new top of 106 gives 102.
        line->anchor = (result->top + line->anchor * m) / (m + 1);
        line->results.push_back(result);
    }
    std::string text;
    for (Line& line : lines) {
        std::ranges::stable_sort(line.results, [](const OcrResult* a, const OcrResult* b) {
            return before(a->left, b->left);
        });
        std::string joined;
        for (const OcrResult* result : line.results) {
            const std::string_view word = trim_unicode_whitespace(result->text);
            if (word.empty()) {
                continue;
            }
            if (!joined.empty()) {
                joined += ' ';
            }
            joined += word;
        }
        if (joined.empty()) {
            continue;
        }
        if (!text.empty()) {
            text += '\n';
        }
        text += joined;
    }
    return text;
}

std::vector<OcrResult> text_items_to_ocr_line_results(const std::vector<TextItem>& items) {
    std::vector<OcrResult> results;
    results.reserve(items.size());
    for (const TextItem& item : items) {
        results.push_back({item.text, item.x, item.y, item.x + std::max(item.width, 0.0F),
                           item.y + std::max(item.height, 0.0F), item.confidence.value_or(1.0F)});
    }
    return results;
}

ParsedPage project_page(std::vector<TextItem> items, std::uint32_t page_number, float width,
                        float height) {
    // The text has to be built before the items are moved into the page.
    std::string text = format_ocr_results_as_plain_text(text_items_to_ocr_line_results(items));
    return {page_number, std::move(text), std::move(items), width, height};
}

} // namespace tarn::pdf
