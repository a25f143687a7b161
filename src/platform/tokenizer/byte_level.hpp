#pragma once

#include <array>
#include <string>

#include "platform/tokenizer/stages.hpp"

// Byte-level tokenizers work on bytes, each shown as one printable character of a fixed
// alphabet (the space becomes "Ġ"), so every text has tokens and no byte is unknown.
namespace tarn::platform::tokenizer {

// The alphabet character of each byte, as UTF-8.
const std::array<std::string, 256>& byte_level_alphabet();

// The byte-level stage of a pre-tokeniser: with `use_regex`, the words of the GPT-2 pattern;
// without, the text as one word. Either way the model maps the words' bytes to the alphabet.
class ByteLevelPreTokenizer final : public PreTokenizer {
public:
    static Result<ByteLevelPreTokenizer> create(bool use_regex);

    std::vector<std::string_view> split(std::string_view text) const override;
    bool byte_level() const override { return true; }

private:
    std::shared_ptr<const PreTokenizer> words_;
};

// The byte-level post-processor adds no token; offsets are kept as the model gave them, leading
// spaces included.
class ByteLevelPostProcessor final : public PostProcessor {
public:
    std::size_t added_tokens() const override { return 0; }
    void process(std::vector<Token>&, std::vector<std::uint32_t>&) const override {}
};

} // namespace tarn::platform::tokenizer
