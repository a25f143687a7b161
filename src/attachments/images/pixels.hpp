#pragma once

#include <cstdint>
#include <string>

namespace tarn::attachments::images {

// The most memory a decoder may take for one image's pixels.
inline constexpr std::uint64_t kDecoderAllocationLimit = 512ull * 1024 * 1024;

struct ImageSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Decoded pixels, rows top to bottom without padding. Channels: 1 grey, 2 grey and alpha, 3 RGB,
// 4 RGBA; 16-bit samples are stored in the machine's byte order.
struct DecodedImage {
    ImageSize size;
    unsigned channels = 4;
    unsigned bit_depth = 8;
    std::string samples;
};

// Whether pixels of this shape fit the decoder allocation limit.
bool fits_allocation_limit(ImageSize size, unsigned channels, unsigned bit_depth);

} // namespace tarn::attachments::images
