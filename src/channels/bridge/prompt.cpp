/*
 * Decides whether a chat message is meant for an agent and what prompt text the agent gets, and
 * builds the text of an approval request. Approval commands are tested first, then a trigger word,
 * then the platform's own rule, and the first that applies settles the result. Nothing here keeps
 * state between calls.
 */
#include "channels/bridge/prompt.hpp"

#include <re2/re2.h>

#include <fmt/format.h>

#include "channels/approval.hpp"
#include "platform/result.hpp"
#include "platform/text/unicode.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::channels::bridge {

namespace {

using platform::text::trim_unicode_whitespace;

bool is_blank(std::string_view text) {
    return trim_unicode_whitespace(text).empty();
}

// Tests for zero length only; callers pass collapsed text, in which white space alone has already
// become empty.
std::optional<std::string> non_empty(std::string text) {
    if (text.empty()) {
        return std::nullopt;
    }
    return text;
}

struct Occurrence {
    std::size_t start = 0;
    std::size_t length = 0;
};

// Where `word`, taken literally, first occurs in `text` regardless of case; none when it does
// not. An error when the word is too long to search for.
Result<std::optional<Occurrence>> find_word(std::string_view text, std::string_view word) {
    RE2::Options options;
    // Literal mode keeps characters such as "." or "+" in a trigger word from acting as pattern
    // syntax.
    options.set_literal(true);
    options.set_case_sensitive(false);
    options.set_log_errors(false);
    const RE2 pattern(re2::StringPiece(word.data(), word.size()), options);
    if (!pattern.ok()) {
        return fail(pattern.error());
    }
    re2::StringPiece match;
    if (!pattern.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::UNANCHORED,
                       &match, 1)) {
        return std::optional<Occurrence>{};
    }
    // The offset and length count bytes of text. The length comes from the match, not the word,
    // because letters that are equal regardless of case can differ in UTF-8 size: the Kelvin sign
    // takes three bytes and matches "k".
    return std::optional<Occurrence>(
        Occurrence{static_cast<std::size_t>(match.data() - text.data()), match.size()});
}

std::optional<std::string> prompt_with_trigger(std::string_view prompt, std::string_view word,
                                               bool context_found) {
    const auto found = find_word(prompt, word);
    // A word that cannot be searched for gives no prompt, even when the chat has a context.
    if (!found) {
        return std::nullopt;
    }
    if (*found) {
        // Word boundaries play no part: with the word "bot", "robotics" becomes "roics". A message
        // holding nothing but the word gives none, whatever context_found says.
        const Occurrence& at = **found;
        std::string rest(prompt.substr(0, at.start));
        rest.append(prompt.substr(at.start + at.length));
        return non_empty(collapse_whitespace(rest));
    }
    // Only the ends are trimmed here; inner line breaks survive, unlike in the branch above.
    const std::string_view trimmed = trim_unicode_whitespace(prompt);
    if (context_found && !trimmed.empty()) {
        return std::string(trimmed);
    }
    return std::nullopt;
}

} // namespace

std::string collapse_whitespace(std::string_view text) {
    std::string joined;
    // For example, "  a \t b\n" becomes "a b".
    for (const auto word : platform::text::split_unicode_whitespace(text)) {
        if (!joined.empty()) {
            joined += ' ';
        }
        joined.append(word);
    }
    return joined;
}

std::optional<std::string> prepare_prompt_for_run(std::string_view platform,
                                                  std::string_view prompt,
                                                  const std::optional<std::string>& trigger_word,
                                                  bool mentioned_bot, bool context_found) {
    // Comes first so that an approval answer gets through without a trigger word or a mention.
    if (looks_like_approval_command(prompt)) {
        return non_empty(collapse_whitespace(prompt));
    }
    const std::string_view word =
        trigger_word ? trim_unicode_whitespace(*trigger_word) : std::string_view{};
    if (!word.empty()) {
        return prompt_with_trigger(prompt, word, context_found);
    }
    // Being addressed is the sole test here, so a mention with a blank message still returns that
    // text rather than none.
    if (platform == kDiscordPlatform) {
        if (!mentioned_bot && !context_found) {
            return std::nullopt;
        }
        return std::string(prompt);
    }
    if (is_blank(prompt)) {
        return std::nullopt;
    }
    return std::string(prompt);
}

// A title "Run Command" gives "Needs approval to run command." Each later part brings its own
// leading line feed, so a skipped detail leaves no empty line.
std::string format_approval_request_text(const ChannelApprovalRequest& request) {
    std::string text =
        fmt::format("Needs approval to {}.", platform::text::to_unicode_lower(request.title));
    if (request.detail && !is_blank(*request.detail)) {
        text += fmt::format("\n`{}`", *request.detail);
    }
    for (const auto& line : format_approval_reply_lines(request.trigger_word, request.platform,
                                                        request.allow_bare_command, request.code)) {
        text += '\n';
        text += line;
    }
    return text;
}

} // namespace tarn::channels::bridge
