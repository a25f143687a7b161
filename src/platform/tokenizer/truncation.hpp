#pragma once

#include <cstddef>
#include <vector>

#include "platform/tokenizer/stages.hpp"

namespace tarn::platform::tokenizer {

// Cuts a pair to at most `room` tokens together, longest first and from the end: tokens come off
// the longer sequence until both are as long, then off both in turn. Of an odd room the longer
// keeps the extra token, the second when both were as long.
void truncate_longest_first(std::vector<Token>& first, std::vector<Token>& second,
                            std::size_t room);

} // namespace tarn::platform::tokenizer
