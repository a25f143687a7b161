#pragma once

#include <string_view>

#include "attachments/images/pixels.hpp"
#include "platform/result.hpp"

namespace tarn::attachments::images {

// Width and height from the JPEG header; the error is libjpeg's.
Result<ImageSize> read_jpeg_size(std::string_view bytes);

// Grey images stay grey, everything else becomes 8-bit RGB. Data that ends early fails.
Result<DecodedImage> decode_jpeg(std::string_view bytes);

} // namespace tarn::attachments::images
