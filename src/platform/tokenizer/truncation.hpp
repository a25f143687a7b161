#pragma once

#include <cstddef>
#include <utility>

#include "platform/result.hpp"

namespace tarn::platform::tokenizer {

// How many tokens of each sequence of a pair stay when both must fit `room` together, cut longest
// first from the end: tokens come off the longer sequence until both are as long, then off both
// in turn. Of an odd room the longer keeps the extra token, the second when both were as long.
std::pair<std::size_t, std::size_t> longest_first_lengths(std::size_t first, std::size_t second,
                                                          std::size_t room);

// How many tokens of the text fit `max_length` beside `specials` special tokens. Fails when the
// special tokens alone do not fit: "truncation length {} leaves no room for the {} special
// tokens".
Result<std::size_t> room_beside_specials(std::size_t max_length, std::size_t specials);

} // namespace tarn::platform::tokenizer
