#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarn::attachments::testing {

// Real small image files, made with the formats' own encoders.
std::string make_png(std::uint32_t width, std::uint32_t height, unsigned channels = 3,
                     unsigned bit_depth = 8);
std::string make_jpeg(std::uint32_t width, std::uint32_t height, bool progressive = false);
std::string make_gif(std::uint16_t width, std::uint16_t height, int frames = 1);
std::string make_webp(int width, int height);

// A PNG whose header declares the size, followed by an image data chunk of a few junk bytes:
// sound to a header reader, a decompression bomb or a broken file to a full decoder.
std::string png_header_only(std::uint32_t width, std::uint32_t height);
// A PNG with an animation control chunk before its image data (an animated PNG).
std::string make_animated_png(std::uint32_t width, std::uint32_t height);
// A grey PNG of `width` x 1 with zTXt chunks of `inflated` bytes of zeros each once
// decompressed: `before` of them ahead of the image data and `after` behind it.
std::string png_with_text_chunks(std::uint32_t width, int before, int after, std::size_t inflated);
// A copy of a PNG with all its image data in one chunk.
std::string with_one_image_data_chunk(const std::string& png);
// A copy of a progressive JPEG whose last scan is repeated until the file has `scans` scans.
std::string with_scan_count(const std::string& jpeg, int scans);
// An extended WebP header with the animation flag set, followed by nothing decodable.
std::string animated_webp_header();

} // namespace tarn::attachments::testing
