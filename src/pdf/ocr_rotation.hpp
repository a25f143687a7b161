#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/pdf/document.hpp"

namespace tarn::pdf {

using platform::pdf::RgbImage;

// A turn applied to a page image before OCR.
enum class OcrImageRotation { None, Clockwise90, Rotate180, CounterClockwise90 };

std::string_view rotation_name(OcrImageRotation rotation);

// The pixels turned; pixels missing from short input come out white.
RgbImage rotate_rgb_image(std::span<const unsigned char> pixels, std::uint32_t width,
                          std::uint32_t height, OcrImageRotation rotation);

} // namespace tarn::pdf
