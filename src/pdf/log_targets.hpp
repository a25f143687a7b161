/*
 * Defines the log target strings for PDF work in one shared place.
 */
#pragma once

#include <string_view>

namespace tarn::pdf {

inline constexpr std::string_view kPdfToolsLogTarget = "vesk_tarn_lib::commands::pdf_tools";
inline constexpr std::string_view kPdfOcrLogTarget = "vesk_tarn_lib::commands::pdf_ocr_tools";

} // namespace tarn::pdf
