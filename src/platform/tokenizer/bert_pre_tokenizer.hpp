#pragma once

#include "platform/tokenizer/stages.hpp"

namespace tarn::platform::tokenizer {

// Splits at white space, and makes every punctuation character a word of its own.
class BertPreTokenizer final : public PreTokenizer {
public:
    std::vector<std::string> split(std::string_view text) const override;
};

} // namespace tarn::platform::tokenizer
