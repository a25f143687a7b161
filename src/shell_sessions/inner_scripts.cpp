#include "shell_sessions/inner_scripts.hpp"

#include <algorithm>
#include <array>

#include "shell_sessions/command_words.hpp"

namespace tarn::shell_sessions {

namespace {

constexpr std::array<std::string_view, 7> kShells = {"sh",  "bash", "dash", "zsh",
                                                     "ksh", "ash",  "mksh"};

bool names_shell(std::string_view word) {
    const std::string program = trim_shell_word(word);
    const auto slash = program.rfind('/');
    const std::string_view name = slash == std::string::npos
                                      ? std::string_view(program)
                                      : std::string_view(program).substr(slash + 1);
    return std::find(kShells.begin(), kShells.end(), name) != kShells.end();
}

bool is_option(std::string_view word) {
    return word.size() > 1 && (word.front() == '-' || word.front() == '+');
}

// The script of a shell started at words[at]: the first operand once an option cluster held "c".
void add_shell_script(const std::vector<std::string>& words, std::size_t at,
                      std::vector<std::string>& scripts) {
    bool script_option = false;
    for (auto i = at + 1; i < words.size(); ++i) {
        const std::string_view word = words[i];
        if (!is_option(word)) {
            if (script_option) {
                scripts.push_back(words[i]);
            }
            return;
        }
        if (!word.starts_with("--") && word.find('c') != std::string_view::npos) {
            script_option = true;
        }
        if (word.substr(1) == "o") {
            ++i;
        }
    }
}

std::string joined_from(const std::vector<std::string>& words, std::size_t from) {
    std::string joined;
    for (auto i = from; i < words.size(); ++i) {
        joined += (i == from ? "" : " ") + words[i];
    }
    return joined;
}

} // namespace

std::vector<std::string> inner_shell_scripts(std::string_view command) {
    std::vector<std::string> scripts;
    const auto words = split_shell_words(shell_command_without_heredoc_bodies(command));
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (trim_shell_word(words[i]) == "eval") {
            scripts.push_back(joined_from(words, i + 1));
        } else if (names_shell(words[i])) {
            add_shell_script(words, i, scripts);
        }
    }
    for (auto& heredoc : shell_heredocs(command)) {
        const auto line = split_shell_words(heredoc.command_line);
        if (std::any_of(line.begin(), line.end(), names_shell)) {
            scripts.push_back(std::move(heredoc.body));
        }
    }
    return scripts;
}

} // namespace tarn::shell_sessions
