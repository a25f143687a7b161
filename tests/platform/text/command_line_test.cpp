/*
 * Checks how a command line is split into a program and its arguments by shell-like quoting rules,
 * and how control operators outside quotes are detected. The two functions are tested apart:
 * splitting gives operators no meaning and leaves "a;b|c" as one word, while detection only
 * answers yes or no. Both must agree on where quotes begin and end, so similar backslash cases
 * appear in both tables.
 */
#include "platform/text/command_line.hpp"

#include <gtest/gtest.h>

#include "support/shell_word_cases.hpp"

namespace tarn::platform::text {
namespace {

struct SplitCase {
    const char* command;
    SplitCommand expected;
};

TEST(SplitCommand, SplitsWordsWithQuotesAndEscapes) {
    // Outside quotes a backslash vanishes and keeps the next character, so C:\dir\x becomes
    // C:dirx; at the very end it stays. Quoted parts join what touches them, as in a"b c"d, and an
    // empty pair still makes a word. An open quote runs to the end: in 'a\'b' the second quote
    // closes, b is bare, and the last quote opens an empty part.
    const SplitCase cases[] = {
        {R"(git commit -m "fix the bug")", {"git", {"commit", "-m", "fix the bug"}}},
        {"a '' b", {"a", {"", "b"}}},
        {R"(say \"hi\")", {"say", {"\"hi\""}}},
        {R"(a\ b)", {"a b", {}}},
        {R"(echo "open)", {"echo", {"open"}}},
        {R"(C:\dir\x)", {"C:dirx", {}}},
        {"''", {"", {}}},
        {"  ls   -la\t/tmp  ", {"ls", {"-la", "/tmp"}}},
        {R"(echo 'it"s' "a'b")", {"echo", {"it\"s", "a'b"}}},
        {R"(echo 'a\'b')", {"echo", {R"(a\b)"}}},  // single quotes keep a backslash
        {R"(echo "a\\b")", {"echo", {R"(a\b)"}}},
        {R"(echo "a\ b")", {"echo", {R"(a\ b)"}}},  // inside quotes a backslash before a blank stays
        {"echo a\\", {"echo", {"a\\"}}},
        {"a;b|c", {"a;b|c", {}}},
        {"x\u00A0y", {"x", {"y"}}},  // no-break space is white space
        {"grüße 'wörld peace'", {"grüße", {"wörld peace"}}},
        {"a\"b c\"d", {"ab cd", {}}},
    };
    for (const auto& c : cases) {
        auto split = split_command(c.command);
        ASSERT_TRUE(split.has_value()) << c.command;
        EXPECT_EQ(*split, c.expected) << c.command;
    }
}

TEST(SplitCommand, SplitsTheSharedTrickyWordsAsTheShellDoes) {
    for (const auto& c : tarn::testing::shell_word_cases()) {
        auto split = split_command(c.command);
        // An empty word list marks a command that must be refused.
        if (c.words.empty()) {
            EXPECT_FALSE(split.has_value()) << c.command;
            continue;
        }
        ASSERT_TRUE(split.has_value()) << c.command;
        // The shared cases list all words in one row, so the program is put back in front of its
        // arguments.
        std::vector<std::string> words{split->program};
        words.insert(words.end(), split->arguments.begin(), split->arguments.end());
        EXPECT_EQ(words, c.words) << c.command;
    }
}

TEST(SplitCommand, RefusesBlankCommands) {
    // Blank means no word at all, Unicode white space included. A quoted empty word, '', is not
    // blank and gives an empty program name.
    for (const char* command : {"", "   ", "\t\n", "\u3000"}) {
        auto split = split_command(command);
        ASSERT_FALSE(split.has_value()) << command;
        EXPECT_EQ(split.error(), "command cannot be empty");
    }
}

struct OperatorCase {
    const char* command;
    bool has_operator;
};

TEST(ShellCommandContainsControlOperators, FindsOperatorsOutsideQuotesOnly) {
    // A dollar sign counts before a letter, an underscore, "{" or "(", but not before a digit or
    // in $$, $? and $@. A single & counts next to a blank or in 2>&1, but not between letters as
    // in a&b. Line breaks count unless quoted, and an unterminated quote covers the rest.
    const OperatorCase cases[] = {
        {"ls -la", false},
        {"a; b", true},
        {R"(echo "a;b")", false},
        {R"(a\;b)", false},
        {"echo $HOME", true},
        {"echo $1", false},
        {"echo $$ $? $@ $", false},
        {"echo ${x}", true},
        {"echo $(id)", true},
        {"echo $_x", true},
        {"a && b", true},
        {"a&b", false},
        {"x &", true},
        {"& x", true},
        {"a &b", true},
        {"a& b", true},
        {"a&&b", true},
        {"cmd 2>&1", true},
        {"echo '$(x)'", false},
        {R"(echo "a|b")", false},
        {"echo `id`", true},
        {"echo a\nb", true},
        {"echo a\rb", true},
        {"echo 'a\nb'", false},
        {"cat < in", true},
        {"echo 'it\\'s; fine'", true},  // single quotes keep a backslash, so ";" is outside
        {R"(echo 'a\' ';')", false},
        {R"(echo "unterminated ; here)", false},
        {"echo ü|x", true},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shell_command_contains_control_operators(c.command), c.has_operator) << c.command;
    }
}

}  // namespace
}  // namespace tarn::platform::text
