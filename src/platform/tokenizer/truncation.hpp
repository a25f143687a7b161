#pragma once

#include <cstddef>
#include <utility>

namespace tarn::platform::tokenizer {

// How many tokens of each sequence of a pair stay when both must fit `room` together, cut longest
// first from the end: tokens come off the longer sequence until both are as long, then off both
// in turn. Of an odd room the longer keeps the extra token, the second when both were as long.
std::pair<std::size_t, std::size_t> longest_first_lengths(std::size_t first, std::size_t second,
                                                          std::size_t room);

} // namespace tarn::platform::tokenizer
