/*
 * Counts an item as OCR only when it has both the OCR font name and a confidence.
 */
#include "pdf/pages.hpp"

namespace tarn::pdf {

bool is_ocr_item(const TextItem& item) {
    return item.font_name == kOcrFontName && item.confidence.has_value();
}

} // namespace tarn::pdf
