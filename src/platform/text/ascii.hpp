#pragma once

#include <string>
#include <string_view>

namespace tarn::platform::text {

// A-Z become a-z; every other byte stays as it is.
std::string to_ascii_lower(std::string_view text);

// a-z become A-Z; every other byte stays as it is.
std::string to_ascii_upper(std::string_view text);

} // namespace tarn::platform::text
