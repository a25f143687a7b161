#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Tricky shell words, shared by the tests of every guard that reads a command's words: each
// guard must split them the same way, as the shell does.
namespace tarn::testing {

struct ShellWordCase {
    std::string command;
    std::vector<std::string> words;
};

// Quotes, escapes, $'…', line joins, glued and empty quotes, unterminated quotes, comments,
// operators and here-document markers, each with the words the shell reads.
std::vector<ShellWordCase> shell_word_cases();

// A way to write a word so that the shell reads it back unchanged.
struct ShellDisguise {
    std::string name; // a gtest-safe name
    std::function<std::string(std::string_view word)> spell;
};

// Quoted, escaped char by char, cut by empty quotes, split over a line join, in $'…' with hex
// or octal escapes, half single- and half double-quoted.
std::vector<ShellDisguise> shell_disguises();

} // namespace tarn::testing
