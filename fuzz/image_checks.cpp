// Image checks: any bytes checked the way every attached or read image is. What passes names its
// own format and has sides within the limit; a small one that then decodes has those sides and
// every sample.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "attachments/images/decoders.hpp"
#include "attachments/images/validate.hpp"

namespace {

constexpr std::uint64_t kDecodedPixels = 256 * 256;

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "image checks: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarn::attachments::images;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto image = validate_image_attachment("image", bytes);
    if (!image) {
        return 0;
    }
    if (detect_format(bytes) != image->format) {
        broken("the format differs from the detected one");
    }
    if (image->width == 0 || image->height == 0 || image->width > kMaxImageSide ||
        image->height > kMaxImageSide) {
        broken("a side outside the limits passed");
    }
    if (std::uint64_t{image->width} * image->height > kDecodedPixels) {
        return 0;
    }
    const auto decoded = decode_image(image->format, bytes);
    if (!decoded) {
        return 0;
    }
    if (decoded->size.width != image->width || decoded->size.height != image->height) {
        broken("the decoded sides differ from the header's");
    }
    const std::uint64_t samples = std::uint64_t{image->width} * image->height *
                                  decoded->channels * (decoded->bit_depth / 8);
    if (decoded->samples.size() != samples) {
        broken("the decoded samples do not fill the image");
    }
    return 0;
}
