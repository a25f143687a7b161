/*
 * Picks the codec for a known format, either to read the size or to decode the pixels. The format
 * is taken as given: the bytes are not checked against it here, so a mismatch is left to the
 * codec.
 */
#include "attachments/images/decoders.hpp"

#include "attachments/images/gif_codec.hpp"
#include "attachments/images/jpeg_codec.hpp"
#include "attachments/images/png_codec.hpp"
#include "attachments/images/webp_codec.hpp"

namespace tarn::attachments::images {

Result<ImageSize> read_image_size(ImageFormat format, std::string_view bytes) {
    switch (format) {
    case ImageFormat::png:
        return read_png_size(bytes);
    case ImageFormat::jpeg:
        return read_jpeg_size(bytes);
    case ImageFormat::gif:
        return read_gif_size(bytes);
    case ImageFormat::webp:
        return read_webp_size(bytes);
    }
    // Reached just for a value outside the four enumerators. Without a default label the compiler
    // can warn when a new format has no case.
    return fail(std::string("unknown image format"));
}

Result<DecodedImage> decode_image(ImageFormat format, std::string_view bytes) {
    switch (format) {
    case ImageFormat::png:
        return decode_png(bytes);
    case ImageFormat::jpeg:
        return decode_jpeg(bytes);
    case ImageFormat::gif:
        return decode_gif(bytes);
    case ImageFormat::webp:
        return decode_webp(bytes);
    }
    return fail(std::string("unknown image format"));
}

} // namespace tarn::attachments::images
