#pragma once

#include <string>

#include "platform/tokenizer/stages.hpp"

namespace tarn::platform::tokenizer {

// Spaces become the replacement character (by default "▁"), one is put before a text that does
// not begin with one (or a space) when `prepend` is set, and with `split` each word begins at a
// replacement.
class MetaspacePreTokenizer final : public PreTokenizer {
public:
    MetaspacePreTokenizer(std::string replacement, bool prepend, bool split)
        : replacement_(std::move(replacement)), prepend_(prepend), split_(split) {}

    void rewrite(NormalizedText& text) const override;
    std::vector<std::string_view> split(std::string_view text) const override;

private:
    std::string replacement_;
    bool prepend_ = true;
    bool split_ = true;
};

} // namespace tarn::platform::tokenizer
