/*
 * Turns packed images of three bytes per pixel by quarter or half turns. The source is walked row
 * by row, and each pixel is written to its computed place in a new image, so the input is never
 * changed.
 */
#include "pdf/ocr_rotation.hpp"

namespace tarn::pdf {

std::string_view rotation_name(OcrImageRotation rotation) {
    switch (rotation) {
    case OcrImageRotation::Clockwise90:
        return "Clockwise90";
    case OcrImageRotation::Rotate180:
        return "Rotate180";
    case OcrImageRotation::CounterClockwise90:
        return "CounterClockwise90";
    case OcrImageRotation::None:
        break;
    }
    // None and values outside the enum both end up here.
    return "None";
}

RgbImage rotate_rgb_image(std::span<const unsigned char> pixels, std::uint32_t width,
                          std::uint32_t height, OcrImageRotation rotation) {
    // This path copies the bytes as they are; short input is not padded with white here.
    if (width == 0 || height == 0 || rotation == OcrImageRotation::None) {
        return {{pixels.begin(), pixels.end()}, width, height};
    }
    const bool quarter = rotation != OcrImageRotation::Rotate180;
    RgbImage turned;
    turned.width = quarter ? height : width;
    turned.height = quarter ? width : height;
    // Everything starts white, so pixels never written stay white. The size_t comes first to keep
    // the product out of 32 bits.
    turned.pixels.assign(std::size_t{width} * height * 3, 255);
    const std::uint64_t w = width;
    const std::uint64_t h = height;
    for (std::uint64_t y = 0; y < h; ++y) {
        for (std::uint64_t x = 0; x < w; ++x) {
            const std::uint64_t from = (y * w + x) * 3;
            // Source offsets only grow, so once one pixel is incomplete all later ones are missing
            // too.
            if (from + 2 >= pixels.size()) {
                return turned;
            }
            std::uint64_t to_x = 0;
            std::uint64_t to_y = 0;
            // In an image 3 wide and 2 high, pixel (0, 0) moves to (1, 0) clockwise, to (2, 1) by
            // a half turn and to (0, 2) counter-clockwise.
            switch (rotation) {
            case OcrImageRotation::Clockwise90:
                to_x = h - 1 - y;
                to_y = x;
                break;
            case OcrImageRotation::Rotate180:
                to_x = w - 1 - x;
                to_y = h - 1 - y;
                break;
            // Counter-clockwise, since None has already returned above.
            default:
                to_x = y;
                to_y = w - 1 - x;
                break;
            }
            const std::uint64_t to = (to_y * turned.width + to_x) * 3;
            turned.pixels[to] = pixels[from];
            turned.pixels[to + 1] = pixels[from + 1];
            turned.pixels[to + 2] = pixels[from + 2];
        }
    }
    return turned;
}

} // namespace tarn::pdf
