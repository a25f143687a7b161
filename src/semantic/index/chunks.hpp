#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// How source text becomes index entries.
namespace tarn::semantic::index {

// The text's words (split at Unicode white space) joined by single blanks, packed greedily into
// chunks of at most `maximum` characters; a longer word is a chunk of its own. No chunk for a
// text without words.
std::vector<std::string> chunk_text_for_indexing(std::string_view text, std::size_t maximum);

// Lower-case hexadecimal SHA-256 of the text's bytes.
std::string content_hash(std::string_view text);

// The floats in order, four little-endian bytes each.
std::vector<std::uint8_t> vector_to_blob(const std::vector<float>& vector);

// Unicode scalar values in a UTF-8 text.
std::size_t char_count(std::string_view text);

} // namespace tarn::semantic::index
