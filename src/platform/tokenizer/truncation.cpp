/*
 * Splits a shared token budget between the two sequences of a pair, working from their lengths
 * alone.
 */
#include "platform/tokenizer/truncation.hpp"

#include <algorithm>

namespace tarn::platform::tokenizer {

std::pair<std::size_t, std::size_t> longest_first_lengths(std::size_t first, std::size_t second,
                                                          std::size_t room) {
    if (first + second <= room) {
        return {first, second};
    }
    const bool first_is_shorter = first <= second;
    std::size_t shorter = std::min(first, second);
    // Lengths 5 and 9 in room 7 keep 3 and 4; lengths 2 and 9 keep 2 and 5.
    if (shorter * 2 > room) {
        shorter = room / 2;
    }
    const std::size_t longer = room - shorter;
    return first_is_shorter ? std::pair{shorter, longer} : std::pair{longer, shorter};
}

} // namespace tarn::platform::tokenizer
