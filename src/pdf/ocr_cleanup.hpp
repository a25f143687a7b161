#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "pdf/pages.hpp"

namespace tarn::pdf {

struct OcrCleanupReport {
    std::uint64_t pages_with_ocr = 0;
    std::uint64_t mixed_stripped = 0;
    std::uint64_t ocr_only_suppressed = 0;
};

using WordSet = std::unordered_set<std::string>;

// Drops OCR text that reads as noise; on pages with a text layer keeps it only when it is
// plausible and adds words the page lacks.
OcrCleanupReport clean_pdf_parse_ocr_noise(std::vector<ParsedPage>& pages,
                                           std::string_view language);

// Pieces between characters that are neither letters nor numbers, ASCII lower-cased, of at least
// two bytes.
std::vector<std::string> normalized_text_words(std::string_view text);
WordSet normalized_text_item_words(const std::vector<TextItem>& items);

bool words_add_meaningful_content(const WordSet& existing, const WordSet& candidate);

// One result per word of each item, the item's width shared out evenly among its words.
std::vector<OcrResult> text_items_to_scored_ocr_results(const std::vector<TextItem>& items);

} // namespace tarn::pdf
