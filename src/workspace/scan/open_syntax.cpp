/*
 * Estimates, without parsing, how many syntax nodes a parser would hold open at worst. A single
 * pass splits the text into rough tokens, adds to a running count for each, and lets the count
 * fall back when a bracket is matched; the highest value reached is the result. Strings, comments
 * and regular expressions have to be skipped as units, since a bracket inside one would otherwise
 * open or close a group. The languages differ mainly in how those units are written, which is what
 * the family selects.
 */
#include "workspace/scan/open_syntax.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace tarn::workspace::scan {

namespace {

enum class Family { Script, Python, Rust, Go };

// Any name other than these three, TypeScript and JavaScript included, gets the script rules.
Family family_of(std::string_view language) {
    if (language == "python") {
        return Family::Python;
    }
    if (language == "rust") {
        return Family::Rust;
    }
    if (language == "go") {
        return Family::Go;
    }
    return Family::Script;
}

// Bytes from 0x80 up count as word bytes, so a multi-byte UTF-8 identifier stays one token.
bool is_word_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '$' || c >= 0x80;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Words after which a script's `/` begins a regular expression rather than a division.
bool regex_may_follow(std::string_view word) {
    static constexpr std::array<std::string_view, 14> kWords = {
        "return", "typeof", "instanceof", "in",   "of",   "new",   "delete",
        "void",   "throw",  "case",       "do",   "else", "yield", "await"};
    return std::ranges::find(kWords, word) != kWords.end();
}

// run() leaves `at_` at the end, so an object measures its text once. Nesting is kept in `levels_`
// rather than in recursive calls, so deep input costs heap and not stack.
class Estimate {
public:
    Estimate(std::string_view text, Family family) : text_(text), family_(family) {}

    std::size_t run() {
        // Ends because each step consumes at least one byte.
        while (at_ < text_.size()) {
            step();
        }
        return peak_;
    }

private:
    struct Level {
        std::size_t before; // the count when the bracket opened
        char closer;
        bool in_template; // `${` of a template text: its `}` goes back into the text
    };

    // What came before, kept so that a script's `/` can be read as division after a word or value
    // and tried as a regular expression otherwise.
    enum class Last { Nothing, Word, Value, Operator };

    void count(std::size_t tokens = 1) {
        open_ += tokens;
        peak_ = std::max(peak_, open_);
    }

    void open(char closer, bool in_template = false) {
        // Saves the count before the bracket itself is added, so that closing can drop the bracket
        // along with its contents.
        levels_.push_back({open_, closer, in_template});
        count();
        last_ = Last::Operator;
    }

    // A closer of the innermost bracket folds the group into one node; any other is a token.
    void close(char closer) {
        last_ = Last::Value;
        if (levels_.empty() || levels_.back().closer != closer) {
            // The level stays open, which keeps the estimate high when brackets do not match.
            count();
            return;
        }
        const Level level = levels_.back();
        levels_.pop_back();
        // In `a(b c)` the count climbs 1, 2, 3, 4, returns to 1 here, and the folded group makes
        // it 2; the peak stays 4.
        open_ = level.before;
        count();
        if (level.in_template) {
            template_text();
        }
    }

    char peek(std::size_t ahead = 0) const {
        return at_ + ahead < text_.size() ? text_[at_ + ahead] : '\0';
    }

    bool starts_with(std::string_view prefix) const { return text_.substr(at_).starts_with(prefix); }

    void skip_to_line_end() {
        const auto end = text_.find('\n', at_);
        at_ = end == std::string_view::npos ? text_.size() : end;
    }

    void skip_past(std::string_view end) {
        const auto found = text_.find(end, at_);
        at_ = found == std::string_view::npos ? text_.size() : found + end.size();
    }

    // From just after an opening quote to just after the closing one; a line break ends a text
    // that may not span lines.
    void quoted(char quote, bool spans_lines) {
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '\\') {
                // The escaped byte is skipped unseen, so an escaped quote does not end the text;
                // at the very end this overshoots, which the clamp after the loop undoes.
                ++at_;
            } else if (c == quote) {
                return;
            } else if (c == '\n' && !spans_lines) {
                // Leaves the line break for step(), which handles it as a line end.
                --at_;
                return;
            }
        }
        at_ = std::min(at_, text_.size());
    }

    // From after a backtick or a closing `}` to the closing backtick or the next `${`.
    void template_text() {
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '\\') {
                ++at_;
            } else if (c == '`') {
                return;
            } else if (c == '$' && peek() == '{') {
                ++at_;
                // The `}` that matches this level makes close() call this method again for the
                // rest of the template.
                open('}', true);
                return;
            }
        }
        at_ = std::min(at_, text_.size());
    }

    // A regular expression that closes on its line, from just after its `/`.
    bool regex() {
        bool in_class = false;
        // Scans ahead with its own index, so `at_` is untouched on failure and the `/` becomes an
        // ordinary operator. In `/[/]/` the slash within the class does not end it.
        for (std::size_t i = at_; i < text_.size() && text_[i] != '\n'; ++i) {
            const char c = text_[i];
            if (c == '\\') {
                ++i;
            } else if (c == '[') {
                in_class = true;
            } else if (c == ']') {
                in_class = false;
            } else if (c == '/' && !in_class) {
                at_ = i + 1;
                // Takes the flags, as in `/a/gi`, into the same token.
                while (at_ < text_.size() && is_word_byte(static_cast<unsigned char>(text_[at_]))) {
                    ++at_;
                }
                return true;
            }
        }
        return false;
    }

    // A Rust character literal ('a', '\n', '\u{1F600}'), rather than a lifetime.
    bool rust_char() {
        std::size_t i = at_;
        if (i < text_.size() && text_[i] == '\\') {
            // Starts past the escaped byte, so in `'\''` the search finds the third quote, not the
            // second.
            const auto end = text_.find('\'', i + 2);
            if (end == std::string_view::npos || end - i > 12) {
                return false;
            }
            at_ = end + 1;
            return true;
        }
        // Allows up to four bytes, the longest UTF-8 character; without a closing quote by then,
        // `at_` stays put and the caller counts a lifetime's quote.
        while (i < text_.size() && i - at_ < 4 && text_[i] != '\'') {
            ++i;
        }
        if (i >= text_.size() || text_[i] != '\'' || i == at_) {
            return false;
        }
        at_ = i + 1;
        return true;
    }

    void rust_block_comment() {
        std::size_t depth = 1;
        while (at_ < text_.size() && depth > 0) {
            if (starts_with("/*")) {
                ++depth;
                at_ += 2;
            } else if (starts_with("*/")) {
                --depth;
                at_ += 2;
            } else {
                ++at_;
            }
        }
    }

    // After the prefix of a Rust raw text (r or br): #…# quotes.
    bool rust_raw_text() {
        std::size_t hashes = 0;
        while (peek(hashes) == '#') {
            ++hashes;
        }
        // A raw identifier such as `r#type` stops here with nothing consumed.
        if (peek(hashes) != '"') {
            return false;
        }
        at_ += hashes + 1;
        // `r#"a"b"#` runs to the quote followed by one `#`; the bare quote inside does not end it.
        skip_past("\"" + std::string(hashes, '#'));
        return true;
    }

    void word() {
        const std::size_t start = at_;
        while (at_ < text_.size() && is_word_byte(static_cast<unsigned char>(text_[at_]))) {
            ++at_;
        }
        const std::string_view word = text_.substr(start, at_ - start);
        // A number followed by letters may lex as two tokens ("1if").
        count(is_digit(word.front()) ? 2 : 1);
        last_ = family_ == Family::Script && regex_may_follow(word) ? Last::Operator : Last::Word;
        if (family_ == Family::Rust && (word == "r" || word == "br") && rust_raw_text()) {
            last_ = Last::Value;
        }
    }

    void text_token(auto skip) {
        skip();
        count();
        last_ = Last::Value;
    }

    void step() {
        const char c = text_[at_];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++at_;
            return;
        }
        if (c == '\n') {
            // Line ends may carry tokens of their own: a statement's end, an indentation.
            ++at_;
            count(family_ == Family::Python ? 2 : family_ == Family::Rust ? 0 : 1);
            return;
        }
        if (is_word_byte(static_cast<unsigned char>(c))) {
            word();
            return;
        }
        // Consumed before the dispatch, so the helpers below start just after the character.
        ++at_;
        switch (c) {
        case '(':
            return open(')');
        case '[':
            return open(']');
        case '{':
            return open('}');
        case ')':
        case ']':
        case '}':
            return close(c);
        default:
            break;
        }
        if (c == '#' && family_ == Family::Python) {
            return text_token([this] { skip_to_line_end(); });
        }
        if (c == '/' && family_ != Family::Python && (peek() == '/' || peek() == '*')) {
            const bool line = peek() == '/';
            ++at_;
            return text_token([this, line] {
                if (line) {
                    skip_to_line_end();
                } else if (family_ == Family::Rust) {
                    rust_block_comment();
                } else {
                    skip_past("*/");
                }
            });
        }
        // regex() comes last in this test because it moves `at_` when it succeeds.
        if (c == '/' && family_ == Family::Script && last_ != Last::Word &&
            last_ != Last::Value && regex()) {
            count();
            last_ = Last::Value;
            return;
        }
        if (c == '"' || c == '\'') {
            if (family_ == Family::Python && peek() == c && peek(1) == c) {
                at_ += 2;
                const std::string end(3, c);
                return text_token([this, &end] { skip_past(end); });
            }
            if (c == '\'' && family_ == Family::Rust) {
                if (rust_char()) {
                    count();
                    last_ = Last::Value;
                } else {
                    count(); // a lifetime's quote
                }
                return;
            }
            const bool spans_lines = family_ == Family::Rust;
            return text_token([this, c, spans_lines] { quoted(c, spans_lines); });
        }
        if (c == '`' && family_ == Family::Go) {
            return text_token([this] { skip_past("`"); });
        }
        if (c == '`' && family_ == Family::Script) {
            count();
            template_text();
            last_ = Last::Value;
            return;
        }
        // Operators are counted a character at a time, so `&&` adds 2 and the estimate errs high.
        count();
        last_ = Last::Operator;
    }

    std::string_view text_;
    Family family_;
    std::size_t at_ = 0;
    std::size_t open_ = 0;
    std::size_t peak_ = 0;
    Last last_ = Last::Nothing;
    std::vector<Level> levels_;
};

} // namespace

std::size_t open_syntax_estimate(std::string_view text, std::string_view language) {
    return Estimate(text, family_of(language)).run();
}

} // namespace tarn::workspace::scan
