#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarn::channels::telegram {

// The longest text one sendMessage carries, in bytes.
inline constexpr std::size_t kMaxMessageBytes = 4096;

// Cuts a text into parts of at most `max_bytes` bytes, in order: each cut goes at the last line
// feed within the limit (the line feed belongs to no part), else at the limit, never inside a
// character; line feeds at the start of what remains are dropped. A text within the limit is one
// part, the empty text one empty part.
std::vector<std::string> split_message(std::string_view text, std::size_t max_bytes);

} // namespace tarn::channels::telegram
