/*
 * Splits a command line into a program and its arguments, and tells whether a command holds shell
 * control syntax. Both functions first decode the text into a list of characters, so they can look
 * one character ahead or back without cutting a multi-byte one. The splitter feeds a small word
 * builder while it tracks the open quote; the detector keeps its own quote and escape state and
 * builds no words. The two treat a backslash differently, so a change to one scan doesn't carry
 * over to the other.
 */
#include "tool_support/command_line.hpp"

#include <optional>

#include "platform/text/utf8.hpp"
#include "platform/text/unicode.hpp"

namespace tarn::commands::command_line {

namespace {

using platform::text::is_unicode_white_space;
using platform::text::next_utf8_char;

// The text as a list of characters, each kept with its bytes.
struct Char {
    char32_t code_point;
    std::string_view bytes;
};

// The entries view into `text`, so its storage must outlive the list. The loop ends only because
// each step removes the decoded length, which must be at least 1 for non-empty text.
std::vector<Char> characters(std::string_view text) {
    std::vector<Char> chars;
    while (!text.empty()) {
        const auto next = next_utf8_char(text);
        chars.push_back({next.code_point, text.substr(0, next.length)});
        text.remove_prefix(next.length);
    }
    return chars;
}

bool is_quote(char32_t c) {
    return c == '"' || c == '\'';
}

bool is_ascii_letter(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

class WordBuilder {
public:
    void add(std::string_view bytes) {
        word_ += bytes;
        started_ = true;
    }
    // Marks a word as begun without adding text, so that a quoted empty argument, as in `run ""`,
    // still becomes a word.
    void start() { started_ = true; }
    void finish() {
        if (started_ || !word_.empty()) {
            words_.push_back(std::move(word_));
        }
        // A moved-from string has no promised content, so it is cleared before the next word.
        word_.clear();
        started_ = false;
    }
    std::vector<std::string> take() { return std::move(words_); }

private:
    std::string word_;
    bool started_ = false;
    std::vector<std::string> words_;
};

}  // namespace

Result<SplitCommand> split_command(std::string_view command) {
    const auto chars = characters(platform::text::trim_unicode_whitespace(command));
    WordBuilder words;
    std::optional<char32_t> quote;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const Char& c = chars[i];
        if (c.code_point == '\\' && i + 1 < chars.size()) {
            const Char& next = chars[i + 1];
            const bool escapable = is_quote(next.code_point) || next.code_point == '\\' ||
                                   (!quote && is_unicode_white_space(next.code_point));
            if (escapable) {
                words.add(next.bytes);
                ++i;
                continue;
            }
        }
        if (quote) {
            // Only the quote kind that opened the section closes it, so `"it's"` gives `it's`.
            // Text next to a quote joins the same word: `a"b c"d` gives `ab cd`.
            if (c.code_point == *quote) {
                quote.reset();
            } else {
                words.add(c.bytes);
            }
        } else if (is_quote(c.code_point)) {
            quote = c.code_point;
            words.start();
        } else if (is_unicode_white_space(c.code_point)) {
            // In a run of white space only the first character ends a word; the rest find nothing
            // started.
            words.finish();
        } else {
            words.add(c.bytes);
        }
    }
    words.finish();
    auto list = words.take();
    if (list.empty()) {
        return fail("command cannot be empty");
    }
    // `git commit -m "a b"` gives the program `git` and the arguments `commit`, `-m` and `a b`.
    SplitCommand split{std::move(list.front()), {}};
    split.arguments.assign(std::make_move_iterator(list.begin() + 1),
                           std::make_move_iterator(list.end()));
    return split;
}

bool shell_command_contains_control_operators(std::string_view command) {
    const auto chars = characters(command);
    std::optional<char32_t> quote;
    bool escaped = false;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i].code_point;
        // The character after a backslash is passed over whatever it is, so `\;` isn't reported.
        if (escaped) {
            escaped = false;
            continue;
        }
        if (c == '\\') {
            escaped = true;
            continue;
        }
        if (quote) {
            if (c == *quote) {
                quote.reset();
            }
            continue;
        }
        switch (c) {
        case '"':
        case '\'':
            quote = c;
            continue;
        case '\n':
        case '\r':
        case ';':
        case '<':
        case '>':
        case '|':
        case '`':
            return true;
        default:
            break;
        }
        const bool has_next = i + 1 < chars.size();
        const char32_t next = has_next ? chars[i + 1].code_point : 0;
        // A dollar sign counts only when an expansion can follow: `$HOME` and `$(` do, `$5` and a
        // final `$` don't.
        if (c == '$' && has_next &&
            (next == '(' || next == '{' || next == '_' || is_ascii_letter(next))) {
            return true;
        }
        if (c == '&') {
            const bool at_edge = i == 0 || !has_next;
            const bool after_space = i > 0 && is_unicode_white_space(chars[i - 1].code_point);
            // In `a&&b` the first `&` is reported because another one follows it.
            const bool before_space_or_amp =
                has_next && (is_unicode_white_space(next) || next == '&');
            if (at_edge || after_space || before_space_or_amp) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace tarn::commands::command_line
