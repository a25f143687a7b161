#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarn::pdf {

// A piece of a page's text with its place in page units (y downwards). Items read by OCR carry
// the font name "OCR" and a confidence.
struct TextItem {
    std::string text;
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    std::optional<std::string> font_name;
    std::optional<float> font_size;
    std::optional<float> confidence;
};

inline constexpr const char* kOcrFontName = "OCR";

bool is_ocr_item(const TextItem& item);

struct ParsedPage {
    std::uint32_t page_number = 0;
    std::string text;
    std::vector<TextItem> text_items;
    float width = 0;
    float height = 0;
};

// A word read by OCR, its box (left, top, right, bottom) in pixels of the image read.
struct OcrResult {
    std::string text;
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
    float confidence = 0;
};

} // namespace tarn::pdf
