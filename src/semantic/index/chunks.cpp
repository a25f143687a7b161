/*
 * Prepares source text for the index by cutting it into chunks of whole words, hashing it and
 * laying out vectors as bytes. Chunk lengths count characters, not bytes, so the limit means the
 * same in any script.
 */
#include "semantic/index/chunks.hpp"

#include <bit>

#include "platform/crypto/sha256.hpp"
#include "platform/text/unicode.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::semantic::index {

// Ends only because each step takes at least one byte off the text.
std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    while (!text.empty()) {
        text.remove_prefix(platform::text::next_utf8_char(text).length);
        ++count;
    }
    return count;
}

std::vector<std::string> chunk_text_for_indexing(std::string_view text, std::size_t maximum) {
    const auto words = platform::text::split_unicode_whitespace(text);
    if (words.empty()) {
        return {};
    }
    std::vector<std::string> chunks;
    std::string current;
    std::size_t current_chars = 0;
    // Starts with the blanks between the words; without the check for no words above, this would
    // wrap around.
    std::size_t total_chars = words.size() - 1;
    for (std::string_view word : words) {
        total_chars += char_count(word);
    }
    if (total_chars <= maximum) {
        for (std::string_view word : words) {
            if (!current.empty()) {
                current.push_back(' ');
            }
            current.append(word);
        }
        return {std::move(current)};
    }
    for (std::string_view word : words) {
        const std::size_t word_chars = char_count(word);
        // With a maximum of 10, "alpha beta gamma" gives "alpha beta" (5 + 1 + 4 = 10 still fits)
        // and "gamma". An empty chunk takes a word of any length.
        if (!current.empty() && current_chars + 1 + word_chars > maximum) {
            chunks.push_back(std::move(current));
            // A moved-from string has no specified content, so it is emptied explicitly.
            current.clear();
            current_chars = 0;
        }
        if (!current.empty()) {
            current.push_back(' ');
            ++current_chars;
        }
        current.append(word);
        current_chars += word_chars;
    }
    if (!current.empty()) {
        chunks.push_back(std::move(current));
    }
    return chunks;
}

std::string content_hash(std::string_view text) {
    return platform::crypto::sha256_hex(text);
}

std::vector<std::uint8_t> vector_to_blob(const std::vector<float>& vector) {
    std::vector<std::uint8_t> blob(vector.size() * 4);
    for (std::size_t i = 0; i < vector.size(); ++i) {
        // Shifting the bits fixes the byte order whatever the machine's own: 1.0f becomes 00 00 80
        // 3F.
        std::uint32_t bits = std::bit_cast<std::uint32_t>(vector[i]);
        for (int byte = 0; byte < 4; ++byte) {
            blob[i * 4 + static_cast<std::size_t>(byte)] =
                static_cast<std::uint8_t>(bits >> (8 * byte));
        }
    }
    return blob;
}

} // namespace tarn::semantic::index
