/*
 * Cuts text into words with an RE2 pattern, and runs several pre-tokenizers in a row. `create`
 * turns the pattern into one RE2 can run, swapping a final look-ahead for a capture group, and
 * `split` makes up for the look-ahead by testing that group after a match. Words are views into
 * the caller's text, which must outlive them.
 */
#include "platform/tokenizer/split.hpp"

#include <re2/re2.h>

#include <algorithm>

#include <fmt/format.h>

#include "platform/text/unicode.hpp"

namespace tarn::platform::tokenizer {

namespace {

// Compared as literal text, so a look-ahead spelt in another way is left in the pattern and RE2
// refuses it.
constexpr std::string_view kLookAhead = R"(\s+(?!\S)|\s+)";

// The White_Space property, which `\s` means in the tokenizers' regular expressions; RE2's own
// `\s` is ASCII only.
constexpr std::string_view kWhiteSpace = R"(\t-\r\x{85}\p{Z})";

// `\s` anywhere and `\S` outside a class, spelt out as the White_Space property.
std::string with_unicode_white_space(std::string_view pattern) {
    std::string out;
    bool in_class = false;
    for (std::size_t at = 0; at < pattern.size(); ++at) {
        const char c = pattern[at];
        // Escapes are consumed two characters at a time. The "s" after an escaped backslash is
        // thus not taken for `\s`, and `\[` or `\]` does not open or close a class.
        if (c == '\\' && at + 1 < pattern.size()) {
            const char next = pattern[at + 1];
            ++at;
            if (next == 's') {
                // Inside a class the bare ranges are added, as the brackets are there already:
                // `[^\s\p{L}]` becomes `[^\t-\r\x{85}\p{Z}\p{L}]`.
                out += in_class ? std::string(kWhiteSpace) : fmt::format("[{}]", kWhiteSpace);
            } else if (next == 'S' && !in_class) {
                out += fmt::format("[^{}]", kWhiteSpace);
            } else {
                out += c;
                out += next;
            }
            continue;
        }
        if (c == '[' && !in_class) {
            in_class = true;
            out += c;
            // A "]" right after the opening (or its "^") is a member, not the end.
            if (at + 1 < pattern.size() && pattern[at + 1] == '^') {
                out += pattern[++at];
            }
            if (at + 1 < pattern.size() && pattern[at + 1] == ']') {
                out += pattern[++at];
            }
            continue;
        }
        if (c == ']' && in_class) {
            in_class = false;
        }
        out += c;
    }
    return out;
}

bool white_space_at(std::string_view text, std::size_t at) {
    const auto next = text::next_utf8_char(text.substr(at));
    return next.code_point != 0xFFFD && text::is_unicode_white_space(next.code_point);
}

std::size_t utf8_length_at(std::string_view text, std::size_t at) {
    return text::next_utf8_char(text.substr(at)).length;
}

// Where the character that ends just before `end` begins.
std::size_t last_char_start(std::string_view text, std::size_t end) {
    // Steps back over UTF-8 continuation bytes (10xxxxxx). For "a" followed by the three-byte
    // U+3000 and `end` 4, it goes from 3 to 1. `end` must not be 0.
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
        --start;
    }
    return start;
}

} // namespace

Result<SplitPreTokenizer> SplitPreTokenizer::create(const std::string& pattern,
                                                    SplitBehavior behavior) {
    SplitPreTokenizer stage;
    std::string rewritten = pattern;
    // This must come before `\s` is spelt out, or the literal would no longer be found. It has to
    // end the pattern. The `\s` of the new group is widened with the others.
    if (const auto at = rewritten.find(kLookAhead);
        at != std::string::npos && at + kLookAhead.size() == rewritten.size()) {
        rewritten.replace(at, kLookAhead.size(), R"((\s+))");
        stage.trims_space_runs_ = true;
    }
    rewritten = with_unicode_white_space(rewritten);
    RE2::Options options;
    options.set_log_errors(false);
    auto regex = std::make_shared<RE2>(rewritten, options);
    if (!regex->ok()) {
        return fail(fmt::format("unsupported Split pattern {}: {}", pattern, regex->error()));
    }
    // `split` reads group 1 as the white-space run, so a capturing group of the pattern's own
    // would be mistaken for it. Groups written `(?:...)` do not count.
    if (regex->NumberOfCapturingGroups() != (stage.trims_space_runs_ ? 1 : 0)) {
        return fail(fmt::format("unsupported Split pattern {}: it has capturing groups", pattern));
    }
    stage.regex_ = std::move(regex);
    stage.behavior_ = behavior;
    return stage;
}

std::vector<std::string_view> SplitPreTokenizer::split(std::string_view text) const {
    std::vector<std::string_view> words;
    const auto keep = [&](std::size_t from, std::size_t to) {
        if (to > from) {
            words.push_back(text.substr(from, to - from));
        }
    };
    // `gap_start` is the first byte not yet dealt with, `at` the place where the search goes on.
    // They differ after an empty match.
    std::size_t gap_start = 0;
    std::size_t at = 0;
    re2::StringPiece groups[2];
    const int wanted = trims_space_runs_ ? 2 : 1;
    while (at < text.size() && regex_->Match(re2::StringPiece(text.data(), text.size()), at,
                                             text.size(), RE2::UNANCHORED, groups, wanted)) {
        auto start = static_cast<std::size_t>(groups[0].data() - text.data());
        std::size_t end = start + groups[0].size();
        // An empty match would be found again at the same place for ever. The search moves on by
        // one character, which stays part of the current gap.
        if (end == start) {
            at = start + utf8_length_at(text, start);
            continue;
        }
        // The look-ahead alternative leaves the run's last space to the word after it.
        if (trims_space_runs_ && groups[1].data() != nullptr && end < text.size() &&
            !white_space_at(text, end)) {
            const std::size_t last = last_char_start(text, end);
            // In "a   b" the run [1, 4) is cut to [1, 3), and the search resumes at the last
            // space, so that " b" can match as one word. A run of one character stays whole, as
            // the plain `\s+` alternative would match it.
            if (last > start) {
                end = last;
            }
        }
        keep(gap_start, start);
        // For the pattern "," the text "a,b" gives "a", ",", "b" when isolated and "a", "b" when
        // removed.
        if (behavior_ == SplitBehavior::Isolated) {
            keep(start, end);
        }
        gap_start = end;
        at = end;
    }
    // The text after the last match, or the whole text when nothing matched.
    keep(gap_start, text.size());
    return words;
}

std::vector<std::string_view> SequencePreTokenizer::split(std::string_view text) const {
    // Without stages the text comes back as one word. Only `split` is called on the stages, not
    // `rewrite`, so a stage that depends on its rewrite cannot work in here.
    std::vector<std::string_view> words{text};
    for (const auto& stage : stages_) {
        std::vector<std::string_view> next;
        for (std::string_view word : words) {
            const auto pieces = stage->split(word);
            next.insert(next.end(), pieces.begin(), pieces.end());
        }
        words = std::move(next);
    }
    return words;
}

bool SequencePreTokenizer::byte_level() const {
    // One such stage is enough, and a nested sequence answers for its own stages.
    return std::ranges::any_of(stages_, [](const auto& stage) { return stage->byte_level(); });
}

} // namespace tarn::platform::tokenizer
