/*
 * Reads a command in three steps: the bytes become decoded characters, Reader turns these into
 * ShellChars, and split_shell_words glues the ShellChars between blanks into words. Reader is a
 * state machine with one handler per state; the handlers share the position at_ and the output
 * out_. Quote marks and escapes are consumed on the way, so what they meant survives only in the
 * flags of each ShellChar. An opening quote leaves an empty marker, which is how an empty pair of
 * quotes still becomes a word.
 */
#include "platform/text/shell_words.hpp"

#include "platform/text/unicode.hpp"

namespace tarn::platform::text {

namespace {

// An unquoted "#" straight after one of these opens a comment, as it does after a blank.
constexpr std::string_view kOperatorChars = ";&|()<>";

// A decoded character with the bytes it came from. The bytes are a view into the command, which
// must stay alive while the characters are in use.
struct Char {
    char32_t code_point;
    std::string_view bytes;
};

std::vector<Char> characters(std::string_view text) {
    std::vector<Char> chars;
    while (!text.empty()) {
        const auto next = next_utf8_char(text);
        // Keeping the source bytes lets ordinary characters be copied to the output as written,
        // without encoding them again.
        chars.push_back({next.code_point, text.substr(0, next.length)});
        text.remove_prefix(next.length);
    }
    return chars;
}

// Encodes one code point by its size range. U+00E9 takes two bytes: 0xC0 | 3 is 0xC3 and 0x80 |
// 0x29 is 0xA9.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | ((c >> 18) & 0x07));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

int digit_value(char32_t c, int base) {
    // Starting at base makes every character that is no digit fail the final test, as a digit too
    // large for the base does: "8" in base 8 gives -1.
    int value = base;
    if (c >= '0' && c <= '9') {
        value = static_cast<int>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
        value = static_cast<int>(c - 'a') + 10;
    } else if (c >= 'A' && c <= 'F') {
        value = static_cast<int>(c - 'A') + 10;
    }
    return value < base ? value : -1;
}

// The one-letter escapes of $'…', with 0 for "not one of these". No escape here yields a zero
// byte, so the two cannot be confused; \0 is read as an octal number instead.
char simple_escape(char32_t c) {
    switch (c) {
    case 'a':
        return '\a';
    case 'b':
        return '\b';
    case 'e':
    case 'E':
        return '\x1B';
    case 'f':
        return '\f';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    case 'v':
        return '\v';
    case '\\':
    case '\'':
    case '"':
    case '?':
        return static_cast<char>(c);
    default:
        return 0;
    }
}

// Consumes one command, once: read() moves the output away at its end.
class Reader {
public:
    explicit Reader(std::string_view command) : chars_(characters(command)) {}

    std::vector<ShellChar> read() {
        // Each handler call must move at_ forward, or this loop would not end. Running out of
        // characters inside a quote simply ends the reading, so an unterminated quote is no error.
        while (at_ < chars_.size()) {
            switch (state_) {
            case State::Plain:
                plain();
                break;
            case State::Single:
                single();
                break;
            case State::Double:
                double_quoted();
                break;
            case State::Dollar:
                dollar();
                break;
            case State::Comment:
                comment();
                break;
            }
        }
        return std::move(out_);
    }

private:
    enum class State { Plain, Single, Double, Dollar, Comment };

    // Answers 0 past the end, which matches none of the characters the callers compare it with.
    char32_t next(std::size_t ahead = 1) const {
        return at_ + ahead < chars_.size() ? chars_[at_ + ahead].code_point : 0;
    }
    void emit(std::string text, char32_t code_point, bool quoted, bool blank = false) {
        // The comment flag comes from the state at this moment, so callers must switch state_
        // before or after emitting according to which side the character belongs to.
        out_.push_back({std::move(text), code_point, quoted, blank, state_ == State::Comment});
    }
    void emit_current(bool quoted) {
        emit(std::string(chars_[at_].bytes), chars_[at_].code_point, quoted);
        ++at_;
    }
    void open(State state, std::size_t length) {
        // The marker has no text but is neither blank nor unquoted, so it starts a word and keeps
        // a following "#" from opening a comment.
        emit({}, 0, true);
        state_ = state;
        at_ += length;
    }
    // Judges by the last emitted character. A joined line emits nothing, so in "a\", line break,
    // "#b" the "#" still follows "a" and is an ordinary character.
    bool at_word_start() const {
        if (out_.empty() || out_.back().blank) {
            return true;
        }
        const auto& last = out_.back();
        // The range test comes before the cast, which would otherwise cut a larger code point down
        // to a byte that might equal an operator.
        return !last.quoted && last.code_point < 0x80 &&
               kOperatorChars.find(static_cast<char>(last.code_point)) != std::string_view::npos;
    }

    void plain() {
        const char32_t c = chars_[at_].code_point;
        if (c == '\\' && at_ + 1 < chars_.size()) {
            ++at_;
            // A backslash and line break vanish together without a blank, so the words on both
            // sides join.
            if (chars_[at_].code_point == '\n') {
                ++at_;
            } else {
                emit_current(true);
            }
        } else if (c == '\\') {
            // A backslash that ends the command has nothing to escape and stands for itself.
            emit_current(true);
        } else if (c == '\'') {
            open(State::Single, 1);
        } else if (c == '"') {
            open(State::Double, 1);
        } else if (c == '$' && next() == '\'') {
            // Both characters of $' are skipped at once, so the "$" never reaches the output. The
            // same holds for $" below.
            open(State::Dollar, 2);
        } else if (c == '$' && next() == '"') {
            open(State::Double, 2);
        } else if (is_unicode_white_space(c)) {
            emit({}, c, false, true);
            ++at_;
        } else {
            if (c == '#' && at_word_start()) {
                // Set before emitting, so that the "#" itself is marked as part of the comment.
                state_ = State::Comment;
            }
            emit_current(false);
        }
    }

    void single() {
        // A closing quote emits nothing and ends no word: 'a'b is the one word ab.
        if (chars_[at_].code_point == '\'') {
            state_ = State::Plain;
            ++at_;
        } else {
            emit_current(true);
        }
    }

    void double_quoted() {
        const char32_t c = chars_[at_].code_point;
        const char32_t after = next();
        if (c == '"') {
            state_ = State::Plain;
            ++at_;
        } else if (c == '\\' && after == '\n') {
            at_ += 2;
        } else if (c == '\\' && (after == '$' || after == '`' || after == '"' || after == '\\')) {
            // Only the backslash is dropped. Before any other character it falls to the last
            // branch and is kept, so "\a" in double quotes stays two characters.
            ++at_;
            emit_current(true);
        } else {
            emit_current(true);
        }
    }

    void dollar() {
        const char32_t c = chars_[at_].code_point;
        if (c == '\'') {
            state_ = State::Plain;
            // The cut lasts only to the closing quote; text glued on after it counts again.
            cut_ = false;
            ++at_;
        } else if (c == '\\' && at_ + 1 < chars_.size()) {
            // escape() expects to start after the backslash and relies on the check above that a
            // character is there.
            ++at_;
            escape();
        } else {
            keep(std::string(chars_[at_].bytes), c);
            ++at_;
        }
    }

    // The escape after a backslash in $'…'; `at_` is on the character after the backslash.
    void escape() {
        const char32_t c = chars_[at_].code_point;
        if (const char simple = simple_escape(c); simple != 0) {
            ++at_;
            keep(std::string(1, simple), static_cast<unsigned char>(simple));
            return;
        }
        // The first digit is already at at_ and counts towards the three: \101 is 1 * 64 + 0 * 8 +
        // 1 = 65, "A".
        if (digit_value(c, 8) >= 0) {
            const auto value = number(8, 3, 0);
            keep_byte(value);
            return;
        }
        if (c == 'x' || c == 'u' || c == 'U') {
            // The most hexadecimal digits each form takes; fewer are accepted, as number() stops
            // at the first other character.
            const std::size_t width = c == 'x' ? 2 : c == 'u' ? 4 : 8;
            const auto start = at_++;
            const auto digits_from = at_;
            const auto value = number(16, width, 0);
            // Without a digit this is no escape. Going back to the letter keeps the backslash and
            // lets dollar() read the letter as ordinary text.
            if (at_ == digits_from) {
                at_ = start;
                keep("\\", '\\');
            } else if (c == 'x') {
                keep_byte(value);
            } else {
                std::string text;
                append_utf8(text, static_cast<char32_t>(value > 0x10FFFF ? 0xFFFD : value));
                keep(std::move(text), static_cast<char32_t>(value));
            }
            return;
        }
        if (c == 'c' && at_ + 1 < chars_.size()) {
            // The low five bits make the control character: "A" is 0x41, so \cA gives 1.
            const auto control = static_cast<unsigned long>(chars_[at_ + 1].code_point & 0x1F);
            at_ += 2;
            keep_byte(control);
            return;
        }
        // An unknown escape keeps its backslash. at_ stays on the character after it, which the
        // next call reads as ordinary text.
        keep("\\", '\\');
    }

    // Reads up to width digits and leaves at_ on the first character not taken. The eight digits
    // of the longest form fit in 32 bits.
    unsigned long number(int base, std::size_t width, unsigned long value) {
        for (std::size_t taken = 0; taken < width && at_ < chars_.size(); ++taken) {
            const int digit = digit_value(chars_[at_].code_point, base);
            if (digit < 0) {
                break;
            }
            value = value * static_cast<unsigned long>(base) + static_cast<unsigned long>(digit);
            ++at_;
        }
        return value;
    }

    // A zero byte ends the text of $'…', as the shell's strings end there.
    void keep_byte(unsigned long value) {
        // Only the low eight bits count, so octal \501, which is 321, gives 65.
        const auto byte = static_cast<unsigned char>(value & 0xFF);
        if (byte == 0) {
            cut_ = true;
            return;
        }
        keep(std::string(1, static_cast<char>(byte)), byte);
    }
    // After a cut the characters are still consumed but not emitted. The opening marker is already
    // out, so $'\0abc' is an empty word.
    void keep(std::string text, char32_t code_point) {
        if (!cut_) {
            emit(std::move(text), code_point, true);
        }
    }

    void comment() {
        const char32_t c = chars_[at_].code_point;
        if (c == '\n') {
            // Reset before emitting, so that the line break ends the comment without being part of
            // it.
            state_ = State::Plain;
            emit({}, c, false, true);
            ++at_;
        } else if (is_unicode_white_space(c)) {
            emit({}, c, false, true);
            ++at_;
        } else {
            emit_current(false);
        }
    }

    std::vector<Char> chars_;
    std::size_t at_ = 0;
    State state_ = State::Plain;
    // A \0 in $'…' drops the rest of it.
    bool cut_ = false;
    std::vector<ShellChar> out_;
};

} // namespace

// The result owns its text, so it may outlive the command.
std::vector<ShellChar> read_shell_chars(std::string_view command) {
    return Reader(command).read();
}

std::vector<std::string> split_shell_words(std::string_view command) {
    std::vector<std::string> words;
    std::string word;
    // Tells an empty word from no word, which the text alone cannot: a quote marker sets it while
    // adding nothing.
    bool started = false;
    for (auto& c : read_shell_chars(command)) {
        if (c.blank) {
            if (started) {
                words.push_back(std::move(word));
            }
            // A moved-from string has unspecified contents, so it is emptied before the next word.
            word.clear();
            started = false;
            continue;
        }
        word += c.text;
        started = true;
    }
    // The last word has no blank after it to close it.
    if (started) {
        words.push_back(std::move(word));
    }
    return words;
}

} // namespace tarn::platform::text
