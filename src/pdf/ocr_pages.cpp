/*
 * Picks the engine a parser reads with, and corrects the size of OCR pages whose boxes fit only
 * the turned page.
 */
#include "pdf/ocr_pages.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "pdf/ocr_engine.hpp"

namespace tarn::pdf {

PdfParser build_pdf_parser(PdfParseConfig config, bool ocr_enabled,
                           std::optional<std::string> tessdata) {
    // With OCR off the parser gets a null engine and tessdata goes unused.
    std::shared_ptr<const OcrEngine> engine;
    if (ocr_enabled) {
        engine = std::make_shared<OrientationAwareTesseractOcrEngine>(std::move(tessdata));
    }
    return PdfParser(std::move(config), std::move(engine));
}

void normalize_orientation_corrected_ocr_pages(std::vector<ParsedPage>& pages) {
    constexpr float kTolerance = 2;
    for (ParsedPage& page : pages) {
        // The negated comparisons also skip a NaN size, and the empty check is needed because
        // all_of holds for a page without items.
        if (page.text_items.empty() || !(page.width > 0) || !(page.height > 0) ||
            !std::ranges::all_of(page.text_items, is_ocr_item)) {
            continue;
        }
        float right = 0;
        float bottom = 0;
        for (const TextItem& item : page.text_items) {
            const float item_right = item.x + item.width;
            const float item_bottom = item.y + item.height;
            if (!std::isnan(item_right)) {
                right = std::max(right, item_right);
            }
            if (!std::isnan(item_bottom)) {
                bottom = std::max(bottom, item_bottom);
            }
        }
        // A 600 by 800 page with boxes reaching 790 and 590 becomes 800 by 600. Boxes that fit
        // neither way leave it alone, and a second call changes nothing because the boxes now fit.
        if ((right > page.width + kTolerance || bottom > page.height + kTolerance) &&
            right <= page.height + kTolerance && bottom <= page.width + kTolerance) {
            std::swap(page.width, page.height);
        }
    }
}

} // namespace tarn::pdf
