#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/tokenizer/stages.hpp"

namespace re2 {
class RE2;
}

namespace tarn::platform::tokenizer {

// Isolated: matches and the text between them are words of their own; Removed: only the text
// between matches is kept.
enum class SplitBehavior { Isolated, Removed };

// Words cut by a regular expression (RE2 syntax, with `\s` meaning Unicode White_Space as in
// the tokenizers' own engine). RE2 has no look-ahead; the one the GPT patterns end with,
// `\s+(?!\S)|\s+` (a run of white space, less its last character when a word follows), is done
// by hand.
class SplitPreTokenizer final : public PreTokenizer {
public:
    // Error: "unsupported Split pattern {pattern}: {reason}".
    static Result<SplitPreTokenizer> create(const std::string& pattern, SplitBehavior behavior);

    std::vector<std::string_view> split(std::string_view text) const override;

private:
    std::shared_ptr<const re2::RE2> regex_;
    SplitBehavior behavior_ = SplitBehavior::Isolated;
    // The pattern's last alternative is the white-space run of the look-ahead, as group 1.
    bool trims_space_runs_ = false;
};

// The stages one after another, each splitting the words of the one before.
class SequencePreTokenizer final : public PreTokenizer {
public:
    explicit SequencePreTokenizer(std::vector<std::unique_ptr<PreTokenizer>> stages)
        : stages_(std::move(stages)) {}

    std::vector<std::string_view> split(std::string_view text) const override;
    bool byte_level() const override;

private:
    std::vector<std::unique_ptr<PreTokenizer>> stages_;
};

} // namespace tarn::platform::tokenizer
