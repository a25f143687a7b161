#pragma once

#include <string_view>

namespace tarn::platform::crypto {

// Compares a presented secret with the expected one in time that depends only on their
// lengths, so a caller cannot learn the secret a byte at a time from how fast it is refused.
bool same_secret(std::string_view presented, std::string_view expected);

} // namespace tarn::platform::crypto
