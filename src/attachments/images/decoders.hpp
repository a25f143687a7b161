#pragma once

#include <string_view>

#include "attachments/images/format.hpp"
#include "attachments/images/pixels.hpp"
#include "platform/result.hpp"

namespace tarn::attachments::images {

// Width and height from the format's header decoder.
Result<ImageSize> read_image_size(ImageFormat format, std::string_view bytes);

// The whole image through the format's decoder, within the decoder allocation limit.
Result<DecodedImage> decode_image(ImageFormat format, std::string_view bytes);

} // namespace tarn::attachments::images
