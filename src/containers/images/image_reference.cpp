#include "containers/images/image_reference.hpp"

#include <algorithm>

#include "platform/text/utf8.hpp"

namespace tarn::containers::images {

namespace {

constexpr std::size_t kMaxReferenceBytes = 255;

bool is_reference_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("+-./:@_").find(c) != std::string_view::npos;
}

} // namespace

Result<std::string> validate_container_image_reference(std::string_view reference) {
    const std::string_view trimmed = platform::text::trim_unicode_whitespace(reference);
    if (trimmed.empty()) {
        return fail("Enter a container image name.");
    }
    if (trimmed.size() > kMaxReferenceBytes) {
        return fail("Container image names must be 255 characters or fewer.");
    }
    if (trimmed.find("://") != std::string_view::npos) {
        return fail("Use an image name like ghcr.io/owner/image:tag, without https://.");
    }
    if (!std::all_of(trimmed.begin(), trimmed.end(), is_reference_character)) {
        return fail("Container image names can only use letters, numbers, dots, dashes, slashes, "
                    "colons, plus signs, underscores, or @.");
    }
    return std::string(trimmed);
}

} // namespace tarn::containers::images
