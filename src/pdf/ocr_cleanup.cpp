/*
 * Judges the OCR items of each parsed page and either removes them or adds their text to the page.
 * Removal projects the page anew from the items that remain, while keeping them at most appends to
 * the page text. The decision joins a noise test on the quality score with a comparison of word
 * sets, and both sides of that comparison are normalised the same way. Pages without OCR items are
 * left alone.
 */
#include "pdf/ocr_cleanup.hpp"

#include <algorithm>

#include "pdf/ocr_layout.hpp"
#include "pdf/ocr_quality.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/unicode.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::pdf {

namespace {

using platform::text::trim_unicode_whitespace;

bool is_letter_or_number(char32_t c) {
    return platform::text::is_unicode_alphabetic(c) || platform::text::is_unicode_alphanumeric(c);
}

// The noise test of an OCR read.
bool is_ocr_noise(const OcrQualityScore& s, std::string_view language) {
    // One clause is enough to call the read noise. With 2 readable words, ascii_ratio 0.30 and
    // avg_conf 0.50 the third clause applies; at avg_conf 0.60 none does. The last clause asks for
    // 40 readable words, so a short English read is not condemned for lacking common words.
    return s.result_count == 0 ||
           (s.readable_words <= 1 && (s.single_char_ratio >= 0.5F || s.ascii_ratio < 0.45F)) ||
           (s.readable_words <= 2 && s.ascii_ratio < 0.35F && s.avg_conf < 0.55F) ||
           (ocr_language_uses_english_heuristics(language) && s.readable_words >= 40 &&
            s.common_words == 0 && s.common_bigrams < 0.18F && s.avg_conf < 0.7F);
}

// Counts code points, not bytes: "größe 12" gives 7.
std::uint64_t alphanumeric_count(const std::vector<TextItem>& items) {
    std::uint64_t count = 0;
    for (const TextItem& item : items) {
        std::string_view text = item.text;
        while (!text.empty()) {
            const auto next = platform::text::next_utf8_char(text);
            text.remove_prefix(next.length);
            count += is_letter_or_number(next.code_point) ? 1 : 0;
        }
    }
    return count;
}

WordSet word_set(std::string_view text) {
    auto words = normalized_text_words(text);
    return {std::make_move_iterator(words.begin()), std::make_move_iterator(words.end())};
}

// Builds a whole new page, text included, and carries over only the number and size. These are
// read before the assignment replaces the page.
void replace_by_projection(ParsedPage& page, std::vector<TextItem> items) {
    page = project_page(std::move(items), page.page_number, page.width, page.height);
}

// The OCR text stays: the page text gains the laid-out OCR lines when they add to it.
void extend_text_with_ocr(ParsedPage& page, const std::vector<TextItem>& ocr_items) {
    const std::string ocr_text =
        format_ocr_results_as_plain_text(text_items_to_ocr_line_results(ocr_items));
    // Compared with the whole page text, which may already hold the OCR words. In that case there
    // are no new words and the overlap is 1, so nothing is appended twice.
    if (trim_unicode_whitespace(ocr_text).empty() ||
        !words_add_meaningful_content(word_set(page.text), word_set(ocr_text))) {
        return;
    }
    if (trim_unicode_whitespace(page.text).empty()) {
        page.text = ocr_text;
        return;
    }
    // Trailing whitespace goes first, so that old blank lines do not widen the gap.
    page.text = std::string(platform::text::trim_trailing_unicode_whitespace(page.text)) + "\n\n" +
                ocr_text;
}

} // namespace

OcrCleanupReport clean_pdf_parse_ocr_noise(std::vector<ParsedPage>& pages,
                                           std::string_view language) {
    OcrCleanupReport report;
    for (ParsedPage& page : pages) {
        std::vector<TextItem> native;
        std::vector<TextItem> ocr;
        for (const TextItem& item : page.text_items) {
            (is_ocr_item(item) ? ocr : native).push_back(item);
        }
        if (ocr.empty()) {
            continue;
        }
        ++report.pages_with_ocr;
        const OcrQualityScore score =
            score_ocr_results_for_language(text_items_to_scored_ocr_results(ocr), language);
        // With no native text to compare against, only the noise test applies; a doubtful read
        // that passes it stays, since it is all the page has.
        if (native.empty()) {
            if (is_ocr_noise(score, language)) {
                ++report.ocr_only_suppressed;
                replace_by_projection(page, {});
            }
            continue;
        }
        // A text layer this thin is too little to judge against, so the page keeps its items and
        // text unchanged, whatever the OCR score.
        if (alphanumeric_count(native) < 20) {
            continue;
        }
        const bool adds = words_add_meaningful_content(normalized_text_item_words(native),
                                                       normalized_text_item_words(ocr));
        // Each test alone is enough to strip. Even a clean read goes when it merely repeats the
        // native words.
        if (is_ocr_noise(score, language) || !is_plausible_ocr_text(score) ||
            is_english_ocr_noise(score, language) || !adds) {
            ++report.mixed_stripped;
            replace_by_projection(page, std::move(native));
            continue;
        }
        extend_text_with_ocr(page, ocr);
    }
    return report;
}

// "Page-12 of a B2" gives page, 12, of and b2; "a" is too short. The limit is in bytes, so a lone
// "é" (two bytes in UTF-8) is kept. Only ASCII letters are lowered, so "É" and "é" remain
// different words.
std::vector<std::string> normalized_text_words(std::string_view text) {
    std::vector<std::string> words;
    std::string piece;
    const auto flush = [&] {
        if (piece.size() >= 2) {
            words.push_back(platform::text::ascii_lower(piece));
        }
        piece.clear();
    };
    while (!text.empty()) {
        const auto next = platform::text::next_utf8_char(text);
        if (is_letter_or_number(next.code_point)) {
            piece.append(text.substr(0, next.length));
        } else {
            flush();
        }
        text.remove_prefix(next.length);
    }
    // The last word has no separator after it to flush it.
    flush();
    return words;
}

WordSet normalized_text_item_words(const std::vector<TextItem>& items) {
    WordSet words;
    for (const TextItem& item : items) {
        for (std::string& word : normalized_text_words(item.text)) {
            words.insert(std::move(word));
        }
    }
    return words;
}

// Against {invoice, total}, the candidate {invoice, total, 42} adds 1 word of 2 bytes and overlaps
// by 2/3, so it adds nothing meaningful. Against {invoice} alone the overlap is 1/3, below 0.6,
// and it does.
bool words_add_meaningful_content(const WordSet& existing, const WordSet& candidate) {
    // Also keeps the ratio below from dividing by zero.
    if (candidate.empty()) {
        return false;
    }
    std::size_t new_words = 0;
    std::size_t new_bytes = 0;
    std::size_t overlap = 0;
    for (const std::string& word : candidate) {
        if (existing.contains(word)) {
            ++overlap;
        } else {
            ++new_words;
            new_bytes += word.size();
        }
    }
    return new_words >= 3 || new_bytes >= 12 ||
           static_cast<float>(overlap) / static_cast<float>(candidate.size()) < 0.6F;
}

// An item at x 10, 90 wide, with three words gives boxes 10 to 40, 40 to 70 and 70 to 100. Blank
// items give no result, negative sizes count as 0, and an item without a confidence counts as
// fully confident.
std::vector<OcrResult> text_items_to_scored_ocr_results(const std::vector<TextItem>& items) {
    std::vector<OcrResult> results;
    for (const TextItem& item : items) {
        const auto words = platform::text::split_unicode_whitespace(item.text);
        if (words.empty()) {
            continue;
        }
        const float word_width = std::max(item.width, 0.0F) / static_cast<float>(words.size());
        const float bottom = item.y + std::max(item.height, 0.0F);
        for (std::size_t k = 0; k < words.size(); ++k) {
            const float left = item.x + static_cast<float>(k) * word_width;
            results.push_back({std::string(words[k]), left, item.y, left + word_width, bottom,
                               item.confidence.value_or(1.0F)});
        }
    }
    return results;
}

} // namespace tarn::pdf
