/*
 * Builds the byte alphabet and the optional word splitting of byte-level tokenizers. The table is
 * made once, on first use, and shared afterwards.
 */
#include "platform/tokenizer/byte_level.hpp"

#include "platform/tokenizer/char_classes.hpp"
#include "platform/tokenizer/split.hpp"

namespace tarn::platform::tokenizer {

namespace {

// `\s+(?!\S)` gives back the last blank before a word, which then joins that word: "a  b" splits
// into "a", " " and " b".
constexpr const char* kGpt2Pattern =
    R"('s|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+)";

} // namespace

const std::array<std::string, 256>& byte_level_alphabet() {
    static const std::array<std::string, 256> alphabet = [] {
        std::array<std::string, 256> table;
        char32_t next = 256;
        for (unsigned byte = 0; byte < 256; ++byte) {
            const bool printable =
                (byte >= 33 && byte <= 126) || (byte >= 161 && byte <= 172) || byte >= 174;
            // Printable bytes stand for themselves and the others take the code points from 256
            // up, in byte order, so all 256 differ. Byte 32 is the 33rd of these and becomes 256 +
            // 32 = U+0120.
            append_utf8(table[byte], printable ? static_cast<char32_t>(byte) : next++);
        }
        return table;
    }();
    return alphabet;
}

Result<ByteLevelPreTokenizer> ByteLevelPreTokenizer::create(bool use_regex) {
    ByteLevelPreTokenizer stage;
    if (use_regex) {
        TARN_TRY(words, SplitPreTokenizer::create(kGpt2Pattern, SplitBehavior::Isolated));
        stage.words_ = std::make_shared<SplitPreTokenizer>(std::move(words));
    }
    return stage;
}

std::vector<std::string_view> ByteLevelPreTokenizer::split(std::string_view text) const {
    if (words_) {
        return words_->split(text);
    }
    return {text};
}

} // namespace tarn::platform::tokenizer
