#pragma once

#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "product/engine_names.hpp"

namespace tarn::containers::images {

// What the web helper container runs for agents with web access.
inline constexpr const char* kWebHelperImage = "docker.io/curlimages/curl:8.12.1";
inline std::string web_helper_image() {
    return product::engine_image_name(kWebHelperImage);
}

// The trimmed reference; the check is lexical only.
Result<std::string> validate_container_image_reference(std::string_view reference);

} // namespace tarn::containers::images
