#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarn::platform::crypto {

// HKDF-SHA256 (RFC 5869): extract with `salt` from `input_key`, then expand with `info` to
// `length` bytes (at most 255 * 32).
std::string hkdf_sha256(std::string_view input_key, std::string_view salt, std::string_view info,
                        std::size_t length);

} // namespace tarn::platform::crypto
