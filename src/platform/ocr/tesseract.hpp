#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace tarn::platform::ocr {

// One word Tesseract read, its box in pixels of the image (y downwards), confidence 0..1.
struct TesseractWord {
    std::string text;
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
    float confidence = 0;
};

// Reads packed 8-bit RGB pixels, on the calling thread alone, with a Tesseract instance of its
// own made for this call with the language data in `tessdata_dir` (Tesseract's own default when
// none) and Tesseract's default settings; told the image's resolution in pixels per inch when it
// is known (not 0), so that Tesseract need not guess it. Answers every word in reading order.
Result<std::vector<TesseractWord>> recognize_words(std::span<const unsigned char> rgb,
                                                   std::uint32_t width, std::uint32_t height,
                                                   std::uint32_t resolution,
                                                   const std::optional<std::string>& tessdata_dir,
                                                   const std::string& language);

// recognize_words as the OCR module (kOcrModule) exports it, named "tarn_ocr_recognize_words".
using RecognizeWords = Result<std::vector<TesseractWord>>(
    std::span<const unsigned char> rgb, std::uint32_t width, std::uint32_t height,
    std::uint32_t resolution, const std::optional<std::string>& tessdata_dir,
    const std::string& language);
inline constexpr const char* kOcrModule = "libtarn_ocr_tesseract.so";

} // namespace tarn::platform::ocr
