/*
 * Writes the replacement in place of spaces and then cuts the text where it occurs. `rewrite` has
 * to run before `split`, because `split` looks for the replacement and never for a space. The
 * words are views into the text given to `split`, which must outlive them.
 */
#include "platform/tokenizer/metaspace.hpp"

namespace tarn::platform::tokenizer {

void MetaspacePreTokenizer::rewrite(NormalizedText& text) const {
    if (text.text.empty()) {
        return;
    }
    // No origins yet means that byte `at` comes from [at, at + 1) of the input.
    if (text.origins.empty()) {
        text.origins.reserve(text.text.size());
        for (std::size_t at = 0; at < text.text.size(); ++at) {
            text.origins.emplace_back(at, at + 1);
        }
    }
    NormalizedText out;
    out.text.reserve(text.text.size() + replacement_.size());
    out.origins.reserve(out.text.capacity());
    // Each byte of the replacement gets the same origin, which keeps text and origins equally
    // long: the three bytes of "▁" add three entries.
    const auto append_replacement = [&](std::pair<std::size_t, std::size_t> origin) {
        out.text += replacement_;
        out.origins.insert(out.origins.end(), replacement_.size(), origin);
    };
    if (prepend_ && !text.text.starts_with(' ') && !text.text.starts_with(replacement_)) {
        // A text beginning with a space begins with its replacement already. The one put
        // before stands for nothing of the input: an empty range where the text begins.
        const std::size_t at = text.origins.front().first;
        append_replacement({at, at});
    }
    for (std::size_t at = 0; at < text.text.size(); ++at) {
        if (text.text[at] == ' ') {
            append_replacement(text.origins[at]);
        } else {
            out.text += text.text[at];
            out.origins.push_back(text.origins[at]);
        }
    }
    text = std::move(out);
}

std::vector<std::string_view> MetaspacePreTokenizer::split(std::string_view text) const {
    std::vector<std::string_view> words;
    if (!split_ || replacement_.empty()) {
        if (!text.empty()) {
            words.push_back(text);
        }
        return words;
    }
    std::size_t start = 0;
    // Searching from 1 keeps a leading replacement from producing an empty first word: "▁a▁b" is
    // cut at byte 4, into "▁a" and "▁b".
    for (std::size_t at = text.find(replacement_, 1); at != std::string_view::npos;
         at = text.find(replacement_, at + replacement_.size())) {
        words.push_back(text.substr(start, at - start));
        start = at;
    }
    if (start < text.size()) {
        words.push_back(text.substr(start));
    }
    return words;
}

} // namespace tarn::platform::tokenizer
