/*
 * Answers two questions about a command line before it runs: which program and arguments it names,
 * and whether it holds shell control syntax. Both rely on the reader in shell_words, so quotes,
 * escapes and comments are read alike for each. The second needs the characters with their quoted
 * and blank flags, since the finished words no longer show what was quoted.
 */
#include "platform/text/command_line.hpp"

#include "platform/text/shell_words.hpp"

namespace tarn::platform::text {

namespace {

using platform::text::ShellChar;

bool is_ascii_letter(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A null pointer stands for the missing neighbour at either end of the command.
bool is_plain(const ShellChar* c, char32_t code_point) {
    return c != nullptr && !c->quoted && !c->blank && c->code_point == code_point;
}

bool starts_expansion(const ShellChar* c) {
    return c != nullptr && !c->quoted && !c->blank &&
           (c->code_point == '(' || c->code_point == '{' || c->code_point == '_' ||
            is_ascii_letter(c->code_point));
}

}  // namespace

Result<SplitCommand> split_command(std::string_view command) {
    auto list = platform::text::split_shell_words(command);
    // Only a command without words fails. A lone pair of quotes is one empty word, so it succeeds
    // with an empty program.
    if (list.empty()) {
        return fail("command cannot be empty");
    }
    SplitCommand split{std::move(list.front()), {}};
    // With a single word, begin() + 1 equals end() and the arguments stay empty.
    split.arguments.assign(std::make_move_iterator(list.begin() + 1),
                           std::make_move_iterator(list.end()));
    return split;
}

bool shell_command_contains_control_operators(std::string_view command) {
    const auto chars = platform::text::read_shell_chars(command);
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const ShellChar& c = chars[i];
        if (c.blank) {
            // A line break reaches this test only outside quotes: a quoted one is no blank, and
            // one after a backslash has been dropped by the reader.
            if (c.code_point == '\n' || c.code_point == '\r') {
                return true;
            }
            continue;
        }
        if (c.quoted) {
            continue;
        }
        // Characters of a comment are not marked quoted, so a ";" after "#" counts too.
        switch (c.code_point) {
        case ';':
        case '<':
        case '>':
        case '|':
        case '`':
            return true;
        default:
            break;
        }
        const ShellChar* before = i > 0 ? &chars[i - 1] : nullptr;
        const ShellChar* after = i + 1 < chars.size() ? &chars[i + 1] : nullptr;
        if (c.code_point == '$' && starts_expansion(after)) {
            return true;
        }
        if (c.code_point == '&') {
            const bool at_edge = before == nullptr || after == nullptr;
            const bool after_space = before != nullptr && before->blank;
            // In "a&&b" the first "&" has no blank beside it and is caught by the "&" that
            // follows.
            const bool before_space_or_amp =
                after != nullptr && (after->blank || is_plain(after, '&'));
            if (at_edge || after_space || before_space_or_amp) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace tarn::platform::text
