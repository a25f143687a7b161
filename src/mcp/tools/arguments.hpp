#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bots/types.hpp"
#include "platform/json/json.hpp"

// Readers of one tool argument. Arguments that are not an object read as every key missing;
// readers never fail, and each tool words its own "... is required".
namespace tarn::mcp::tools {

// The member under `key`; null when missing or the arguments are not an object.
const Json* find_argument(const Json& arguments, std::string_view key);

// The string as stored; empty when missing or not a string.
std::string get_str(const Json& arguments, std::string_view key);
// The first key whose value is a non-empty string (blanks count); empty when none.
std::string get_first_str(const Json& arguments, std::initializer_list<std::string_view> keys);
// The string as stored, the empty string included; none when missing or not a string.
std::optional<std::string> optional_str(const Json& arguments, std::string_view key);
// The string as stored, or the default when missing or not a string.
std::string defaulted_str(const Json& arguments, std::string_view key, std::string_view fallback);
// The trimmed string; none when missing, not a string or blank.
std::optional<std::string> get_optional_trimmed_string(const Json& arguments, std::string_view key);
// The string items of a list, each trimmed, blank ones left out, repeats kept; empty otherwise.
std::vector<std::string> get_string_array(const Json& arguments, std::string_view key);
// A JSON boolean; none for any other value.
std::optional<bool> get_bool(const Json& arguments, std::string_view key);
// Any JSON number as a double; none for any other value.
std::optional<double> get_number(const Json& arguments, std::string_view key);
// A JSON integer of zero or more; none for fractions, negative numbers and other values.
std::optional<std::uint64_t> get_unsigned(const Json& arguments, std::string_view key);
// A JSON integer of zero or more, capped at `maximum`; none for anything else.
std::optional<std::size_t> get_limit(const Json& arguments, std::size_t maximum);

// `directory_access` decoded whole; none when missing, null or when any grant does not decode.
std::optional<std::vector<bots::DirectoryAccessEntry>> get_directory_access(const Json& arguments);
// `container_environment` decoded; none when missing, null or not decodable.
std::optional<bots::ContainerEnvironmentSpec> get_container_environment(const Json& arguments);

// Whether the text holds a control character: C0 (line feed and tab allowed with
// `allow_line_breaks`, and carriage return with them), DEL or C1 (U+0080 to U+009F).
bool has_control_characters(std::string_view text, bool allow_line_breaks);

} // namespace tarn::mcp::tools
