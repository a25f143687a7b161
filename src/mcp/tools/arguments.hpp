#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json/json.hpp"

// Readers of one tool argument. Arguments that are not an object read as every key missing;
// readers never fail, and each tool words its own "... is required".
namespace tarn::mcp::tools {

// The string as stored; empty when missing or not a string.
std::string get_str(const Json& arguments, std::string_view key);
// The first key whose value is a non-empty string (blanks count); empty when none.
std::string get_first_str(const Json& arguments, std::initializer_list<std::string_view> keys);
// The trimmed string; none when missing, not a string or blank.
std::optional<std::string> get_optional_trimmed_string(const Json& arguments, std::string_view key);
// A JSON integer of zero or more, capped at `maximum`; none for anything else.
std::optional<std::size_t> get_limit(const Json& arguments, std::size_t maximum);

} // namespace tarn::mcp::tools
