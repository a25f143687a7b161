#include "containers/images/image_reference.hpp"

#include <algorithm>
#include <iterator>
#include <optional>

#include <fmt/format.h>

#include "platform/text/utf8.hpp"

namespace tarn::containers::images {

namespace {

constexpr std::size_t kMaxReferenceBytes = 255;

// The engine's pull takes these before a ':' as where to read an image from: host files and
// folders, its own stores. "docker" needs "//" after it, which is refused on its own.
constexpr std::string_view kTransports[] = {
    "containers-storage", "dir", "docker-archive", "docker-daemon", "oci", "oci-archive", "sif"};

bool is_letter_or_digit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_reference_character(char c) {
    return is_letter_or_digit(c) || std::string_view("+-./:@_").find(c) != std::string_view::npos;
}

// The transport the reference starts with: a known name before the first ':' with no '/' before
// it, so a registry host with a port (localhost:5000/app) is none.
std::optional<std::string_view> transport_of(std::string_view reference) {
    const auto colon = reference.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view prefix = reference.substr(0, colon);
    if (std::ranges::find(kTransports, prefix) == std::end(kTransports)) {
        return std::nullopt;
    }
    return prefix;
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
    if (!is_letter_or_digit(trimmed.front())) {
        return fail("Container image names must start with a letter or number.");
    }
    if (const auto transport = transport_of(trimmed)) {
        return fail(fmt::format(
            "Use an image name like ghcr.io/owner/image:tag, without the {}: prefix.", *transport));
    }
    if (!std::all_of(trimmed.begin(), trimmed.end(), is_reference_character)) {
        return fail("Container image names can only use letters, numbers, dots, dashes, slashes, "
                    "colons, plus signs, underscores, or @.");
    }
    return std::string(trimmed);
}

} // namespace tarn::containers::images
