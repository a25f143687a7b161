#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/pages.hpp"
#include "pdf/parser.hpp"

namespace tarn::pdf {

struct OcrFallbackReport {
    std::vector<std::string> errors;
    std::uint64_t attempted_pages = 0;
    std::uint64_t filled_pages = 0;
};

// Gives pages that came back blank a second chance: renders exactly those pages, reads each with
// the orientation-aware engine and puts readable text in place of the blank one. Never fails;
// every problem is one entry of the report's errors.
OcrFallbackReport fill_empty_pdf_parse_ocr_pages_from_screenshots(
    const PdfParser& parser, const workspace::files::WorkspaceFile& input,
    std::vector<ParsedPage>& pages, const std::optional<std::string>& tessdata,
    std::string_view language);

} // namespace tarn::pdf
