#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/json/json.hpp"

// JSON string literals written straight into text, runs of plain bytes copied at once.
namespace tarn::platform::json {

// The most bytes one input byte may take in the output (\u00XX).
inline constexpr std::size_t kEscapeRoom = 6;

// Writes `text` as a JSON string at `at`, which has room for 2 + kEscapeRoom * size bytes;
// answers the end. On ill-formed UTF-8 answers null and the offset in `bad`.
char* write_json_string(std::string_view text, char* at, std::size_t& bad);

// Appends `text` as a JSON string; ill-formed UTF-8 is replaced as the JSON library's dump
// replaces it.
void append_json_string(std::string& out, std::string_view text);

// Appends the compact JSON text of `value`, byte for byte what to_json_text writes, its strings
// written as append_json_string writes them.
void append_json_text(std::string& out, const Json& value);

} // namespace tarn::platform::json
