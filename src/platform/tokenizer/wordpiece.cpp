/*
 * Splits a word into vocabulary pieces by taking the longest match at each position. create
 * resolves the unknown token's id once, so tokenize can emit it without a lookup. tokenize first
 * records the character boundaries, then tries ever shorter candidates between them, and replaces
 * the whole word with one unknown token if any position has no match.
 */
#include "platform/tokenizer/wordpiece.hpp"

#include <fmt/format.h>

#include "platform/text/unicode.hpp"

namespace tarn::platform::tokenizer {

Result<WordPiece> WordPiece::create(std::unordered_map<std::string, std::uint32_t> vocab,
                                    std::string unk_token, std::string continuing_prefix,
                                    std::size_t max_input_chars_per_word) {
    WordPiece model;
    // The lookup comes before unk_token is moved into the model, and the id it finds is what every
    // unknown word will get.
    const auto unk = vocab.find(unk_token);
    if (unk == vocab.end()) {
        return fail(fmt::format("WordPiece unknown token {} is not in the vocabulary", unk_token));
    }
    model.unk_id_ = unk->second;
    model.vocab_.reserve(vocab.size());
    for (auto& [token, id] : vocab) {
        model.vocab_.emplace(token, id);
    }
    model.unk_token_ = std::move(unk_token);
    model.continuing_prefix_ = std::move(continuing_prefix);
    model.max_input_chars_per_word_ = max_input_chars_per_word;
    return model;
}

Status WordPiece::tokenize(std::string_view word, std::vector<Token>& out) const {
    // Byte offsets of the word's character boundaries, kept between words of a thread.
    thread_local std::vector<std::size_t> bounds;
    // Resets the list to the single boundary 0 but keeps its capacity. Being thread_local, the
    // buffer is not shared between threads that encode at once.
    bounds.assign(1, 0);
    for (std::size_t at = 0; at < word.size();) {
        const auto lead = static_cast<unsigned char>(word[at]);
        at += lead < 0x80 ? 1 : text::next_utf8_char(word.substr(at)).length;
        bounds.push_back(at);
    }
    // There is one boundary more than there are characters, so the limit counts characters and not
    // bytes.
    if (bounds.size() - 1 > max_input_chars_per_word_) {
        out.push_back({unk_id_, unk_token_, 0, word.size()});
        return {};
    }
    const std::size_t first = out.size();
    std::string candidate;
    for (std::size_t start = 0; start + 1 < bounds.size();) {
        bool matched = false;
        // The prefix, then the whole rest of the word; candidates are cut from its end.
        candidate.assign(start == 0 ? "" : continuing_prefix_);
        const std::size_t prefix = candidate.size();
        candidate.append(word.substr(bounds[start]));
        for (std::size_t end = bounds.size() - 1; end > start; --end) {
            // The prefix is part of the looked-up text but not of the offsets. With "play" and
            // "##ing" in the vocabulary and "##" as the prefix, "playing" gives "play" at [0, 4)
            // and "##ing" at [4, 7).
            const std::string_view piece(candidate.data(), prefix + bounds[end] - bounds[start]);
            if (const auto found = vocab_.find(piece); found != vocab_.end()) {
                out.push_back({found->second, std::string(piece), bounds[start], bounds[end]});
                start = end;
                matched = true;
                break;
            }
        }
        if (!matched) {
            // Drops the pieces this word has already added while keeping those of earlier words,
            // which share `out`.
            out.resize(first);
            out.push_back({unk_id_, unk_token_, 0, word.size()});
            return {};
        }
    }
    return {};
}

std::optional<std::uint32_t> WordPiece::token_to_id(std::string_view token) const {
    if (const auto found = vocab_.find(token); found != vocab_.end()) {
        return found->second;
    }
    return std::nullopt;
}

} // namespace tarn::platform::tokenizer
