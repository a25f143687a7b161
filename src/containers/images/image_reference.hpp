#pragma once

#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace tarn::containers::images {

// What the web helper container runs for agents with web access.
inline constexpr const char* kWebHelperImage = "docker.io/curlimages/curl:8.12.1";

// The trimmed reference; the check is lexical only.
Result<std::string> validate_container_image_reference(std::string_view reference);

} // namespace tarn::containers::images
