#pragma once

#include <cstdint>

#include "attachments/images/pixels.hpp"

namespace tarn::attachments::images {

// The largest size with the same aspect ratio that fits a square of `bound` pixels: each side
// scaled by the smaller of bound / width and bound / height, rounded, at least 1.
ImageSize fit_within(ImageSize size, std::uint32_t bound);

// Resamples with a triangle (linear) filter, keeping channels and bit depth.
DecodedImage resize_triangle(const DecodedImage& image, ImageSize target);

} // namespace tarn::attachments::images
