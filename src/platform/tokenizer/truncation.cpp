#include "platform/tokenizer/truncation.hpp"

#include <algorithm>

namespace tarn::platform::tokenizer {

void truncate_longest_first(std::vector<Token>& first, std::vector<Token>& second,
                            std::size_t room) {
    if (first.size() + second.size() <= room) {
        return;
    }
    const bool first_is_shorter = first.size() <= second.size();
    std::vector<Token>& shorter = first_is_shorter ? first : second;
    std::vector<Token>& longer = first_is_shorter ? second : first;
    if (shorter.size() * 2 > room) {
        shorter.resize(room / 2);
    }
    longer.resize(room - shorter.size());
}

} // namespace tarn::platform::tokenizer
