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

// URL-safe Base64 (alphabet with "-" and "_") without padding.
std::string encode_base64url(std::string_view bytes);

// Decodes unpadded URL-safe Base64 strictly: no "=", no white space or other characters, no
// length that leaves a single character over, the unused bits of the last character zero. So
// each byte string has exactly one accepted text. None for anything else.
std::optional<std::string> decode_base64url_strict(std::string_view text);

} // namespace tarn::platform::encoding
