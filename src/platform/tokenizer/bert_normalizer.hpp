#pragma once

#include "platform/tokenizer/stages.hpp"

namespace tarn::platform::tokenizer {

// Drops NUL, U+FFFD and control characters and turns white space into blanks (clean_text), puts
// blanks around CJK ideographs, lower-cases, and strips accents (decomposition without its
// non-spacing marks; by default whenever it lower-cases).
class BertNormalizer final : public Normalizer {
public:
    BertNormalizer(bool clean_text, bool handle_chinese_chars, bool strip_accents, bool lowercase)
        : clean_text_(clean_text), handle_chinese_chars_(handle_chinese_chars),
          strip_accents_(strip_accents), lowercase_(lowercase) {}

    NormalizedText normalize(std::string_view text) const override;

private:
    // What one character becomes; characters are normalised one by one.
    void append_normalized(char32_t c, std::string& out) const;

    bool clean_text_;
    bool handle_chinese_chars_;
    bool strip_accents_;
    bool lowercase_;
};

} // namespace tarn::platform::tokenizer
