#pragma once

#include <string>
#include <string_view>

// The character classes of the tokenizer stages, by Unicode general category.
namespace tarn::platform::tokenizer {

// Space, tab, line feed, carriage return and the space separators (Zs).
bool is_bert_whitespace(char32_t c);
// Control and format characters (Cc, Cf) other than tab, line feed and carriage return.
bool is_bert_control(char32_t c);
// ASCII symbols and punctuation, and every Unicode punctuation character (P*).
bool is_bert_punctuation(char32_t c);
// The CJK Unified Ideographs blocks and their extensions and compatibility blocks.
bool is_cjk_ideograph(char32_t c);
// Non-spacing marks (Mn), which accent stripping drops after decomposition.
bool is_nonspacing_mark(char32_t c);

// Canonical decomposition (NFD) of valid UTF-8.
std::string decompose(std::string_view text);
// Simple lower-case mapping of one character.
char32_t lower(char32_t c);

void append_utf8(std::string& out, char32_t c);

} // namespace tarn::platform::tokenizer
