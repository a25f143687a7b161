#pragma once

#include <string>
#include <string_view>

namespace tarn::platform::text {

// Strips spaces, tabs, carriage returns and line feeds from both ends.
std::string_view trim(std::string_view text);

// Lower case for A-Z only, whatever the locale; every other byte stays as it is.
std::string ascii_lower(std::string_view text);

// Upper case for a-z only, whatever the locale; every other byte stays as it is.
std::string ascii_upper(std::string_view text);

// Whether both texts are the same once A-Z are lowered, whatever the locale.
bool ascii_equals_ignoring_case(std::string_view a, std::string_view b);

// The value of a hexadecimal digit (either case), or -1 for any other character.
int hex_digit_value(char c);

} // namespace tarn::platform::text
