#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pdf/pages.hpp"

namespace tarn::pdf {

// Lays OCR results out as lines of text: results whose tops lie close form one line, read left
// to right; lines follow in the order they began.
std::string format_ocr_results_as_plain_text(const std::vector<OcrResult>& results);

// One result per item, its box taken from the item (negative sizes as 0), confidence 1 when the
// item has none.
std::vector<OcrResult> text_items_to_ocr_line_results(const std::vector<TextItem>& items);

// A page rebuilt from its items: the items kept in order, the text laid out from their boxes.
ParsedPage project_page(std::vector<TextItem> items, std::uint32_t page_number, float width,
                        float height);

} // namespace tarn::pdf
