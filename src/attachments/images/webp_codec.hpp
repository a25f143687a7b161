#pragma once

#include <string_view>

#include "attachments/images/pixels.hpp"
#include "platform/result.hpp"

namespace tarn::attachments::images {

// Whether the extended header's flags mark the file as animated; looked up without decoding.
bool has_webp_animation_flag(std::string_view bytes);

// Width and height from the WebP headers; the error is libwebp's status.
Result<ImageSize> read_webp_size(std::string_view bytes);

// 8-bit RGBA when the image has alpha, else 8-bit RGB.
Result<DecodedImage> decode_webp(std::string_view bytes);

} // namespace tarn::attachments::images
