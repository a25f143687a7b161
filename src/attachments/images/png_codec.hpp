#pragma once

#include <string>
#include <string_view>

#include "attachments/images/pixels.hpp"
#include "platform/result.hpp"

namespace tarn::attachments::images {

// Width and height from the PNG header; the error is libpng's.
Result<ImageSize> read_png_size(std::string_view bytes);

// Palettes and low bit depths expand to 8-bit samples, transparency to an alpha channel; 16-bit
// images keep 16 bits.
Result<DecodedImage> decode_png(std::string_view bytes);

// A PNG of the pixels with libpng's default compression and filtering.
Result<std::string> encode_png(const DecodedImage& image);

} // namespace tarn::attachments::images
