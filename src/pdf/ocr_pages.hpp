#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pdf/pages.hpp"
#include "pdf/parse_options.hpp"
#include "pdf/parser.hpp"

namespace tarn::pdf {

// The parser of one call; with OCR on it reads pages through the orientation-aware engine.
PdfParser build_pdf_parser(PdfParseConfig config, bool ocr_enabled,
                           std::optional<std::string> tessdata);

// A page whose every item came from OCR of a quarter-turned image gets its width and height
// swapped, so that its size matches the frame its boxes lie in.
void normalize_orientation_corrected_ocr_pages(std::vector<ParsedPage>& pages);

} // namespace tarn::pdf
