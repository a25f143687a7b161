#pragma once

#include <cstddef>
#include <string_view>

#include "attachments/images/pixels.hpp"
#include "platform/result.hpp"

namespace tarn::attachments::images {

// The logical screen's width and height; the error is giflib's.
Result<ImageSize> read_gif_size(std::string_view bytes);

// Decodes frames one after the other and answers how many decoded, stopping at `max_frames`.
Result<std::size_t> count_gif_frames(std::string_view bytes, std::size_t max_frames);

// The first frame drawn on a transparent canvas of the screen's size, as 8-bit RGBA.
Result<DecodedImage> decode_gif(std::string_view bytes);

} // namespace tarn::attachments::images
