/*
 * Applies exact replacements to a text one after another, explains a failed match in enough detail
 * to retry it, and converts an edit to and from JSON. Each edit works on the copy left by the one
 * before: the starts of old_text are gathered, none or too many of them end the call, and only
 * then is a new string built. When nothing matches, a telling line of old_text serves as an anchor
 * to find a similar place in the current text, which the message quotes. On the JSON side, the
 * object and array forms pass through the same field checks.
 */
#include "workspace/edits/text_edit.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string_view>

#include "platform/text/lines.hpp"
#include "platform/text/unicode.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"

namespace tarn::workspace::edits {

namespace {

using platform::text::cut_at_char_boundary;
using platform::text::split_lines;
using platform::text::trim_unicode_whitespace;

constexpr std::size_t kListedOccurrences = 4;
constexpr std::size_t kOccurrenceLineBytes = 120;
constexpr std::size_t kNearbyBytes = 600;
constexpr std::size_t kAnchorBytes = 8;
constexpr std::size_t kKeyWordBytes = 5;

// Starts of the non-overlapping occurrences, left to right.
std::vector<std::size_t> occurrences(std::string_view text, std::string_view needle) {
    std::vector<std::size_t> found;
    // The needle must not be empty, or the search would resume at the same place forever. Resuming
    // after the whole match keeps matches apart: "aa" in "aaaa" is found at 0 and 2, not at 1.
    for (std::size_t at = text.find(needle); at != std::string_view::npos;
         at = text.find(needle, at + needle.size())) {
        found.push_back(at);
    }
    return found;
}

// The starts must ascend without overlapping, as occurrences returns them, or start - copied would
// wrap around. For "a-b-c" with starts 1 and 3, old_size 1 and "+", it appends "a", "+", "b", "+"
// and finally the tail "c".
std::string replace_at(std::string_view text, const std::vector<std::size_t>& starts,
                       std::size_t old_size, std::string_view replacement) {
    std::string result;
    // An upper bound, since the bytes taken out are not subtracted; the appends below need no
    // further allocation.
    result.reserve(text.size() + starts.size() * replacement.size());
    std::size_t copied = 0;
    for (const std::size_t start : starts) {
        result.append(text.substr(copied, start - copied));
        result.append(replacement);
        copied = start + old_size;
    }
    result.append(text.substr(copied));
    return result;
}

// The test sees the decoded code point, but the original bytes are copied, so kept characters are
// not encoded anew.
template <class Keep> std::string filter_chars(std::string_view text, Keep keep) {
    std::string kept;
    while (!text.empty()) {
        const auto next = platform::text::next_utf8_char(text);
        if (keep(next.code_point)) {
            kept.append(text.substr(0, next.length));
        }
        text.remove_prefix(next.length);
    }
    return kept;
}

std::string without_white_space(std::string_view text) {
    return filter_chars(text,
                        [](char32_t c) { return !platform::text::is_unicode_white_space(c); });
}

// Gives the full count but lists only the first few places: six matches read "found 6 times" above
// four lines. For an old_text of several lines, the line shown is the one where the match starts.
std::string several_occurrences_message(std::string_view text,
                                        const std::vector<std::size_t>& starts) {
    const auto lines = split_lines(text);
    std::string listed;
    for (std::size_t i = 0; i < std::min(starts.size(), kListedOccurrences); ++i) {
        const auto before = text.substr(0, starts[i]);
        const std::size_t number = 1 + std::count(before.begin(), before.end(), '\n');
        // The check keeps the index in range if the newline count runs past the lines split_lines
        // returned.
        const std::string_view line = number <= lines.size() ? lines[number - 1] : "";
        if (i > 0) {
            listed += '\n';
        }
        listed +=
            fmt::format("  line {}: {}", number,
                        cut_at_char_boundary(platform::text::trim_trailing_unicode_whitespace(line),
                                             kOccurrenceLineBytes));
    }
    return fmt::format("old_text found {} times; it must match exactly once. Occurrences:\n{}\n"
                       "Add surrounding lines to old_text to pin one occurrence, or set "
                       "replace_all to true to change all of them.",
                       starts.size(), listed);
}

// Picks the line of old_text used to look for a similar place. The first pass wants eight bytes
// after trimming, so that a lone brace is not chosen while something more telling follows: "}"
// then "return total;" gives "return total;". The result is a view into old_text and must not
// outlive it.
std::optional<std::string_view> anchor_of(std::string_view old_text) {
    const auto lines = split_lines(old_text);
    for (const auto line : lines) {
        if (trim_unicode_whitespace(line).size() >= kAnchorBytes) {
            return trim_unicode_whitespace(line);
        }
    }
    // With short lines only, the first one that is not blank will do; an old_text of nothing but
    // white space has no anchor.
    for (const auto line : lines) {
        if (!trim_unicode_whitespace(line).empty()) {
            return trim_unicode_whitespace(line);
        }
    }
    return std::nullopt;
}

// The longest word of at least five bytes, the last of equally long ones.
std::optional<std::string> key_word_of(std::string_view anchor) {
    std::optional<std::string> best;
    std::string word;
    const auto consider = [&] {
        // Sizes are in bytes, and >= lets a later word of equal length win. In "const value =
        // other_value", "value" replaces "const", then "other_value" replaces both.
        if (word.size() >= kKeyWordBytes && (!best || word.size() >= best->size())) {
            best = word;
        }
        word.clear();
    };
    while (!anchor.empty()) {
        const auto next = platform::text::next_utf8_char(anchor);
        if (next.code_point == U'_' || platform::text::is_unicode_alphanumeric(next.code_point)) {
            word.append(anchor.substr(0, next.length));
        } else {
            consider();
        }
        anchor.remove_prefix(next.length);
    }
    // A word that runs to the end of the anchor has no separator after it to trigger the check in
    // the loop.
    consider();
    return best;
}

template <class Test>
std::optional<std::size_t> first_line(const std::vector<std::string_view>& lines, Test test) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (test(lines[i])) {
            return i;
        }
    }
    return std::nullopt;
}

// Goes from the strictest test to the loosest, each over all lines before the next begins, so an
// equal line far down beats a mere partial match near the top. The result is an index from 0.
std::optional<std::size_t> closest_line(const std::vector<std::string_view>& lines,
                                        std::string_view anchor) {
    if (auto found =
            first_line(lines, [&](auto line) { return trim_unicode_whitespace(line) == anchor; })) {
        return found;
    }
    // Dropping all white space also finds lines spaced differently inside, such as "if(x)" for "if
    // (x)".
    const std::string bare_anchor = without_white_space(anchor);
    if (auto found = first_line(lines, [&](auto line) {
            const std::string bare = without_white_space(line);
            return !bare.empty() && bare == bare_anchor;
        })) {
        return found;
    }
    if (auto found = first_line(
            lines, [&](auto line) { return line.find(anchor) != std::string_view::npos; })) {
        return found;
    }
    // Last resort: a line sharing just one long word. An anchor such as "x = f(a);" has no word of
    // five bytes, so the search ends without a result.
    const auto key_word = key_word_of(anchor);
    if (!key_word) {
        return std::nullopt;
    }
    return first_line(lines,
                      [&](auto line) { return line.find(*key_word) != std::string_view::npos; });
}

std::string not_found_message(std::string_view text, std::string_view old_text) {
    constexpr std::string_view bare = "old_text not found in file";
    const auto anchor = anchor_of(old_text);
    if (!anchor) {
        return std::string(bare);
    }
    const auto lines = split_lines(text);
    const auto found = closest_line(lines, *anchor);
    if (!found) {
        return std::string(bare);
    }
    const std::size_t span = split_lines(old_text).size();
    const std::size_t first = *found == 0 ? 0 : *found - 1;
    const std::size_t last = std::min(*found + span, lines.size() - 1);
    std::string nearby;
    for (std::size_t i = first; i <= last; ++i) {
        if (i > first) {
            nearby += '\n';
        }
        nearby.append(lines[i]);
    }
    return fmt::format("old_text not found in file. Closest match is at line {}; file content "
                       "nearby:\n{}\nRebuild old_text exactly from these lines (watch "
                       "indentation and whitespace).",
                       *found + 1, cut_at_char_boundary(nearby, kNearbyBytes));
}

} // namespace

std::expected<AppliedTextEdits, TextEditFailure>
apply_text_edits(const std::string& content, const std::vector<TextEdit>& edits) {
    if (edits.empty()) {
        return std::unexpected(TextEditFailure{"no edits were provided", 0});
    }
    // The edits change this copy, so a failure at a later edit simply drops it and the caller's
    // content stays as it was.
    AppliedTextEdits applied{content, 0};
    for (std::size_t index = 0; index < edits.size(); ++index) {
        const TextEdit& edit = edits[index];
        const auto failure = [index](std::string message) {
            return std::unexpected(TextEditFailure{std::move(message), index});
        };
        // Must come before the call to occurrences, which would not end on an empty needle.
        if (edit.old_text.empty()) {
            return failure("old_text must not be empty");
        }
        if (edit.old_text == edit.new_text) {
            return failure("old_text and new_text are identical; nothing to change");
        }
        const auto starts = occurrences(applied.content, edit.old_text);
        if (starts.empty()) {
            return failure(not_found_message(applied.content, edit.old_text));
        }
        if (starts.size() > 1 && !edit.replace_all) {
            return failure(several_occurrences_message(applied.content, starts));
        }
        // The new string is complete before it is assigned, because the starts and the view passed
        // in refer to the old content.
        applied.content = replace_at(applied.content, starts, edit.old_text.size(), edit.new_text);
        // Counts places changed, not edits: one edit with replace_all that hits three places adds
        // 3.
        applied.replacements += starts.size();
    }
    return applied;
}

// The index counts from 0 and is shown from 1, so index 1 in a list of three reads "Edit 2 of 3
// failed".
std::string describe_failure(const TextEditFailure& failure, std::size_t edit_count) {
    if (edit_count < 2) {
        return failure.message;
    }
    return fmt::format("Edit {} of {} failed: {}", failure.edit_index + 1, edit_count,
                       failure.message);
}

} // namespace tarn::workspace::edits

namespace tarn::json {

using workspace::edits::TextEdit;

namespace {

Result<std::string> read_text(const Json& value) {
    if (!value.is_string()) {
        return fail(mismatch(value, "a string"));
    }
    return value.get<std::string>();
}

// Nothing is converted: the number 1 or the string "true" is a mismatch.
Result<bool> read_flag(const Json& value) {
    if (!value.is_boolean()) {
        return fail(mismatch(value, "a boolean"));
    }
    return value.get<bool>();
}

// A null pointer stands for an absent item. A JSON null is present, so it reaches the type checks
// and fails there. Both missing-field checks come before any type check.
Result<TextEdit> read_items(const Json* old_text, const Json* new_text, const Json* replace_all) {
    if (old_text == nullptr) {
        return fail("missing field `old_text`");
    }
    if (new_text == nullptr) {
        return fail("missing field `new_text`");
    }
    TextEdit edit;
    TARN_TRY(old_value, read_text(*old_text));
    TARN_TRY(new_value, read_text(*new_text));
    edit.old_text = std::move(old_value);
    edit.new_text = std::move(new_value);
    if (replace_all != nullptr) {
        TARN_TRY(flag, read_flag(*replace_all));
        edit.replace_all = flag;
    }
    return edit;
}

// The pointer leads into the object and is valid only while that object lives unchanged.
const Json* member(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

} // namespace

Result<TextEdit> Codec<TextEdit>::read(const Json& value) {
    if (value.is_object()) {
        return read_items(member(value, "old_text"), member(value, "new_text"),
                          member(value, "replace_all"));
    }
    if (value.is_array()) {
        // The length is checked before the items are indexed. They go by position, so ["a", "b"]
        // is an edit from "a" to "b" with replace_all false.
        if (value.size() < 2 || value.size() > 3) {
            return fail(fmt::format("invalid length {}, expected struct TextEdit with 2 or 3 "
                                    "elements",
                                    value.size()));
        }
        return read_items(&value[0], &value[1], value.size() == 3 ? &value[2] : nullptr);
    }
    return fail(mismatch(value, "struct TextEdit"));
}

// Writes the object form with all three fields, which read accepts back.
Json Codec<TextEdit>::write(const TextEdit& edit) {
    return Json{{"old_text", edit.old_text},
                {"new_text", edit.new_text},
                {"replace_all", edit.replace_all}};
}

} // namespace tarn::json
