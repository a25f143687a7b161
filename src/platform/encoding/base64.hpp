#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarn::platform::encoding {

// Standard Base64 (alphabet with "+" and "/", "=" padding, no line breaks).
std::string encode_base64(std::string_view bytes);

// Decodes standard Base64 strictly: padding required and canonical, the unused bits of the last
// character zero, no other characters. None for anything else.
std::optional<std::string> decode_base64_strict(std::string_view text);

} // namespace tarn::platform::encoding
