#pragma once

#include <string>
#include <string_view>
#include <vector>

// How a POSIX shell reads the characters and words of a command line, for the guards that look
// at a command before it runs. Nothing is expanded or run, and no input fails.
namespace tarn::platform::text {

// One character as the shell reads it, after quote removal.
struct ShellChar {
    // The bytes it stands for: an escape of $'…' decoded; empty for an opening quote, which
    // starts a word but adds nothing to it.
    std::string text;
    char32_t code_point = 0;
    // Inside quotes or after a backslash: plain text to the shell.
    bool quoted = false;
    // Unquoted white space: it ends a word and is no part of one.
    bool blank = false;
    // Part of a comment, its "#" included.
    bool comment = false;
};

// The rules: outside quotes a backslash keeps the next character and a backslash before a line
// break joins the lines; single quotes keep everything; double quotes keep everything but a
// backslash before $, `, ", \ or a line break; $'…' reads C-like escapes (\n, \x41, \101,
// \u00e9, \cA…, and a \0 ends its text) and $"…" is a double-quoted text. Any Unicode white
// space outside quotes is a blank. An unterminated quote runs to the end. A "#" that starts a
// word, or follows an unquoted ; & | ( ) < or >, opens a comment up to the line break, whose
// characters are taken as they stand (quotes and backslashes there open nothing).
std::vector<ShellChar> read_shell_chars(std::string_view command);

// The words of a command line by the rules above: quoted parts glue to their neighbours, an
// empty pair of quotes is an empty word, operators stay inside the words they touch, and the
// words of a comment are listed too (a guard reads at least what any shell would run).
std::vector<std::string> split_shell_words(std::string_view command);

} // namespace tarn::platform::text
