#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/text/shell_words.hpp"

// A forgiving reading of shell syntax for the guards: it never fails and never runs anything.
namespace tarn::shell_sessions {

using ShellVariables = std::map<std::string, std::string, std::less<>>;

struct ShellHeredocDelimiter {
    std::string delimiter;
    // The "<<-" form: leading tabs of body lines are ignored.
    bool strip_tabs = false;
};

// The words as the shell reads them; the network guard splits by the same function.
using platform::text::split_shell_words;

// The word without quotes, parentheses, brackets, braces, commas, semicolons or backticks at
// either end.
std::string trim_shell_word(std::string_view word);

// "$name" and "${name}" replaced when the map holds the name; everything else unchanged.
std::string expand_simple_shell_variables(std::string_view text, const ShellVariables& variables);

// NAME=value (after trimming), NAME an ASCII identifier.
std::optional<std::pair<std::string, std::string>>
split_simple_shell_assignment(std::string_view word);

// None: no here-document operator. True: "<<" or "<<-" whose terminator is the next word.
// False: the terminator is glued to the operator.
std::optional<bool> shell_word_heredoc_consumes_next(std::string_view word);

// The file names glued to "<" or ">" inside a word ("a<in>out" gives in and out).
std::vector<std::string> embedded_shell_redirection_targets(std::string_view word);

// The command with the bodies (and terminator lines) of its here-documents removed.
std::string shell_command_without_heredoc_bodies(std::string_view command);

struct ShellHeredoc {
    // The line whose operator opened the here-document.
    std::string command_line;
    std::string body;
};

// The here-documents of a command, in order, each with the line that feeds it.
std::vector<ShellHeredoc> shell_heredocs(std::string_view command);

} // namespace tarn::shell_sessions
