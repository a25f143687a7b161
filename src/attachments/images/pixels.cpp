/*
 * Multiplies out the bytes a decoded image needs, so that decoders can refuse it before they
 * allocate.
 */
#include "attachments/images/pixels.hpp"

namespace tarn::attachments::images {

bool fits_allocation_limit(ImageSize size, unsigned channels, unsigned bit_depth) {
    const std::uint64_t bytes =
        std::uint64_t{size.width} * size.height * channels * (bit_depth / 8);
    // The limit itself passes: 8192 by 8192 RGBA at 16 bits is exactly 512 MiB.
    return bytes <= kDecoderAllocationLimit;
}

} // namespace tarn::attachments::images
