#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/text/text_map.hpp"
#include "platform/tokenizer/stages.hpp"

namespace tarn::platform::tokenizer {

// Byte-pair encoding: a word starts as one symbol per character (per byte, shown in the byte
// alphabet, when `byte_level`), and the adjacent pair of lowest merge rank is joined until no
// ranked pair is left. A symbol outside the vocabulary is the unknown token, or dropped when the
// model has none.
class Bpe final : public Model {
public:
    struct Settings {
        std::optional<std::string> unk_token;
        bool byte_level = false;
        // A word that is itself in the vocabulary is one token, merges or not.
        bool ignore_merges = false;
    };

    static Result<Bpe> create(std::unordered_map<std::string, std::uint32_t> vocab,
                              const std::vector<std::pair<std::string, std::string>>& merges,
                              Settings settings);

    Status tokenize(std::string_view word, std::vector<Token>& out) const override;
    std::optional<std::uint32_t> token_to_id(std::string_view token) const override;

private:
    Bpe() = default;

    text::TextMap<std::uint32_t> vocab_;
    // "left right" → rank
    text::TextMap<std::uint32_t> ranks_;
    std::optional<std::uint32_t> unk_id_;
    Settings settings_;
};

} // namespace tarn::platform::tokenizer
