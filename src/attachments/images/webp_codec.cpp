/*
 * Reads WebP sizes and decodes WebP to packed 8-bit pixels through libwebp. Size and decoding both
 * start from features_of, whose header data gives the sides and the channel count, so the output
 * buffer can be checked and allocated before any pixel is decoded. The animation test looks at the
 * raw bytes instead.
 */
#include "attachments/images/webp_codec.hpp"
#include "platform/try.hpp"

#include <webp/decode.h>

#include <fmt/format.h>

namespace tarn::attachments::images {

namespace {

// Parses headers only; a failure carries libwebp's numeric status.
Result<WebPBitstreamFeatures> features_of(std::string_view bytes) {
    WebPBitstreamFeatures features{};
    const VP8StatusCode status =
        WebPGetFeatures(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &features);
    if (status != VP8_STATUS_OK) {
        return fail(fmt::format("WebP header not readable (status {})", static_cast<int>(status)));
    }
    return features;
}

} // namespace

bool has_webp_animation_flag(std::string_view bytes) {
    // The RIFF header takes 12 bytes, then the chunk's tag and length take 4 each: 12 + 4 + 4 =
    // 20.
    constexpr std::size_t kFlagsOffset = 20;
    constexpr unsigned char kAnimationFlag = 0x02;
    // The length test must come first: substr throws when the data is shorter than 12 bytes, and
    // the flags byte must exist.
    return bytes.size() > kFlagsOffset && bytes.substr(12, 4) == "VP8X" &&
           (static_cast<unsigned char>(bytes[kFlagsOffset]) & kAnimationFlag) != 0;
}

Result<ImageSize> read_webp_size(std::string_view bytes) {
    TARN_TRY(features, features_of(bytes));
    return ImageSize{static_cast<std::uint32_t>(features.width),
                     static_cast<std::uint32_t>(features.height)};
}

Result<DecodedImage> decode_webp(std::string_view bytes) {
    TARN_TRY(features, features_of(bytes));
    DecodedImage image;
    image.size = {static_cast<std::uint32_t>(features.width),
                  static_cast<std::uint32_t>(features.height)};
    image.channels = features.has_alpha ? 4 : 3;
    // Precedes the resize, so oversized headers allocate nothing.
    if (!fits_allocation_limit(image.size, image.channels, 8)) {
        return fail(std::string("image exceeds the decoder allocation limit"));
    }
    const std::size_t stride = std::size_t{image.size.width} * image.channels;
    image.samples.resize(stride * image.size.height);
    auto* out = reinterpret_cast<uint8_t*>(image.samples.data());
    const auto* in = reinterpret_cast<const uint8_t*>(bytes.data());
    // The call must match the channel count chosen above, since the stride depends on it. libwebp
    // writes straight into the samples and returns null on failure.
    const uint8_t* decoded = features.has_alpha
                                 ? WebPDecodeRGBAInto(in, bytes.size(), out, image.samples.size(),
                                                      static_cast<int>(stride))
                                 : WebPDecodeRGBInto(in, bytes.size(), out, image.samples.size(),
                                                     static_cast<int>(stride));
    if (decoded == nullptr) {
        return fail(std::string("WebP image data not decodable"));
    }
    return image;
}

} // namespace tarn::attachments::images
