/*
 * Reads shell text without running it, in two separate ways: helpers that trim, expand or classify
 * one piece of text, and a line-by-line pass that parts here-document bodies from command lines.
 * The helpers work on bytes and take no account of quoting inside the text, while the line pass
 * relies on the platform reader to tell which characters are quoted, blank or in a comment. The
 * last two functions run that same pass and each return one half of its result, so they agree on
 * what counts as a body. No state is kept between calls.
 */
#include "shell_sessions/command_words.hpp"

#include <deque>

#include "platform/text/utf8.hpp"

namespace tarn::shell_sessions {

namespace {

constexpr std::string_view kShellPunctuation = "\"'(),;[]`{}";

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_name_char(char c) {
    return is_ascii_letter(c) || is_ascii_digit(c) || c == '_';
}

// Takes off one "\n" and then one "\r", in that order, so a line "EOF\r\n" still matches the
// terminator "EOF".
std::string_view strip_line_end(std::string_view line) {
    if (line.ends_with('\n')) {
        line.remove_suffix(1);
    }
    if (line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    return line;
}

// Quoted and commented characters never match, so the "<<" in echo "<<EOF" opens nothing.
bool is_plain(const platform::text::ShellChar& c, char32_t code_point) {
    return !c.quoted && !c.blank && !c.comment && c.code_point == code_point;
}

// Reads the here-document operators of one line, as the shell reads its quotes, escapes and
// comments; appends their terminators.
void scan_heredoc_operators(std::string_view line, std::deque<ShellHeredocDelimiter>& pending) {
    const auto chars = platform::text::read_shell_chars(line);
    const auto plain_at = [&](std::size_t at, char32_t code_point) {
        return at < chars.size() && is_plain(chars[at], code_point);
    };
    std::size_t i = 0;
    while (i < chars.size()) {
        if (!plain_at(i, '<') || !plain_at(i + 1, '<')) {
            ++i;
            continue;
        }
        // Three "<" form a here-string, which has no body. Stepping over all three keeps the last
        // two from being read as "<<".
        if (plain_at(i + 2, '<')) {
            i += 3;
            continue;
        }
        i += 2;
        ShellHeredocDelimiter found;
        if (plain_at(i, '-')) {
            found.strip_tabs = true;
            ++i;
        }
        while (i < chars.size() && chars[i].blank) {
            ++i;
        }
        for (; i < chars.size() && !chars[i].blank && !chars[i].comment; ++i) {
            const auto& c = chars[i];
            // An unquoted operator character ends the terminator: "<<EOF>out" gives "EOF". The
            // index stays on that character, so in "<<A<<B" the outer loop finds the second
            // operator. The 0x80 test comes before the cast because a wider code point could be
            // cut down to one of these characters, as U+013B would become ";".
            if (!c.quoted && c.code_point < 0x80 &&
                std::string_view("&;<>|").find(static_cast<char>(c.code_point)) !=
                    std::string_view::npos) {
                break;
            }
            found.delimiter += c.text;
        }
        // An operator with nothing after it on its line opens no here-document.
        if (!found.delimiter.empty()) {
            pending.push_back(std::move(found));
        }
    }
}

// The command's lines outside here-document bodies, and each body with the line that opened it.
struct HeredocSplit {
    std::string kept;
    std::vector<ShellHeredoc> heredocs;
};

HeredocSplit split_heredocs(std::string_view command) {
    HeredocSplit split;
    std::deque<ShellHeredocDelimiter> pending;
    // The entry of `split.heredocs` each pending terminator closes.
    std::deque<std::size_t> bodies;
    std::size_t from = 0;
    while (from < command.size()) {
        const auto newline = command.find('\n', from);
        const auto to = newline == std::string_view::npos ? command.size() : newline + 1;
        const std::string_view line = command.substr(from, to - from);
        from = to;
        std::string_view content = strip_line_end(line);
        // While a terminator is pending, lines belong to the oldest one and are not scanned for
        // operators. After "cat <<A <<B", the lines up to "A" fill the first body and those up to
        // "B" the second.
        if (!pending.empty()) {
            if (pending.front().strip_tabs) {
                while (content.starts_with('\t')) {
                    content.remove_prefix(1);
                }
            }
            // The stripped text serves only this comparison; the body gets the raw line with its
            // tabs and line end. If the terminator never comes, the rest of the command ends up in
            // the body.
            if (content == pending.front().delimiter) {
                pending.pop_front();
                bodies.pop_front();
            } else {
                split.heredocs[bodies.front()].body.append(line);
            }
            continue;
        }
        split.kept.append(line);
        const auto known = pending.size();
        scan_heredoc_operators(content, pending);
        // Each new terminator gets its entry at once, even if its body stays empty. This keeps
        // `bodies` and `pending` equally long, which the paired pops above depend on.
        for (auto opened = known; opened < pending.size(); ++opened) {
            bodies.push_back(split.heredocs.size());
            split.heredocs.push_back({std::string(content), {}});
        }
    }
    return split;
}

} // namespace

std::string trim_shell_word(std::string_view word) {
    const auto first = word.find_first_not_of(kShellPunctuation);
    // An empty word, or one made of punctuation alone, gives an empty string.
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = word.find_last_not_of(kShellPunctuation);
    return std::string(word.substr(first, last - first + 1));
}

// One pass from left to right: inserted values are not scanned again, so a value that contains
// "$B" is kept as it is. The longest possible name is taken: with A=/x, "$A/b" gives "/x/b", while
// "$Ab" looks up "Ab".
std::string expand_simple_shell_variables(std::string_view text, const ShellVariables& variables) {
    std::string expanded;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '$' || i + 1 >= text.size()) {
            expanded += text[i++];
            continue;
        }
        if (text[i + 1] == '{') {
            const auto close = text.find('}', i + 2);
            // Without a closing brace only the "$" is copied here, and the scan goes on right
            // after it, so later variables are still expanded.
            if (close == std::string_view::npos) {
                expanded += text[i++];
                continue;
            }
            // Everything between the braces is the lookup key, so "${A:-b}" does not find A and
            // stays as written.
            const auto name = text.substr(i + 2, close - i - 2);
            if (auto found = variables.find(name); found != variables.end()) {
                expanded += found->second;
            } else {
                expanded.append(text.substr(i, close - i + 1));
            }
            i = close + 1;
            continue;
        }
        if (is_ascii_letter(text[i + 1]) || text[i + 1] == '_') {
            std::size_t end = i + 1;
            while (end < text.size() && is_name_char(text[end])) {
                ++end;
            }
            const auto name = text.substr(i + 1, end - i - 1);
            if (auto found = variables.find(name); found != variables.end()) {
                expanded += found->second;
            } else {
                expanded.append(text.substr(i, end - i));
            }
            i = end;
            continue;
        }
        expanded += text[i++];
    }
    return expanded;
}

std::optional<std::pair<std::string, std::string>>
split_simple_shell_assignment(std::string_view word) {
    const std::string trimmed = trim_shell_word(word);
    // The first "=" splits the word: "A=b=c" gives A and "b=c", and "A=" gives an empty value. The
    // test for position 0 also guards the read of name[0] below.
    const auto equals = trimmed.find('=');
    if (equals == std::string::npos || equals == 0) {
        return std::nullopt;
    }
    const std::string name = trimmed.substr(0, equals);
    if (!is_ascii_letter(name[0]) && name[0] != '_') {
        return std::nullopt;
    }
    for (const char c : name) {
        if (!is_name_char(c)) {
            return std::nullopt;
        }
    }
    return std::make_pair(name, trimmed.substr(equals + 1));
}

std::optional<bool> shell_word_heredoc_consumes_next(std::string_view word) {
    const std::string trimmed = trim_shell_word(word);
    std::string_view rest(trimmed);
    // Skips a descriptor number, so "0<<" is read like "<<". The operator must then come first:
    // "<<EOF" gives false and "cat<<EOF" gives none.
    while (!rest.empty() && is_ascii_digit(rest.front())) {
        rest.remove_prefix(1);
    }
    if (!rest.starts_with("<<") || rest.starts_with("<<<")) {
        return std::nullopt;
    }
    return rest == "<<" || rest == "<<-";
}

std::vector<std::string> embedded_shell_redirection_targets(std::string_view word) {
    std::vector<std::string> targets;
    std::size_t i = 0;
    while (i < word.size()) {
        const char c = word[i];
        if (c != '<' && c != '>') {
            ++i;
            continue;
        }
        // A run of the same bracket counts as one redirection, so "a>b>>c" gives b and c.
        while (i < word.size() && word[i] == c) {
            ++i;
        }
        // A descriptor copy such as "2>&1" names no file; its digits are skipped so that they are
        // not taken for a target.
        if (i < word.size() && word[i] == '&') {
            ++i;
            while (i < word.size() && is_ascii_digit(word[i])) {
                ++i;
            }
            continue;
        }
        const auto stop = word.find_first_of("<>", i);
        const auto end = stop == std::string_view::npos ? word.size() : stop;
        const auto target = platform::text::trim_unicode_whitespace(word.substr(i, end - i));
        if (!target.empty()) {
            targets.emplace_back(target);
        }
        i = end;
    }
    return targets;
}

std::string shell_command_without_heredoc_bodies(std::string_view command) {
    return split_heredocs(command).kept;
}

std::vector<ShellHeredoc> shell_heredocs(std::string_view command) {
    return split_heredocs(command).heredocs;
}

} // namespace tarn::shell_sessions
