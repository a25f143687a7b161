#include "support/shell_word_cases.hpp"

#include <cstdio>

namespace tarn::testing {

namespace {

std::string escaped(std::string_view word, const char* format) {
    std::string text;
    for (const char c : word) {
        char code[8];
        std::snprintf(code, sizeof code, format, static_cast<unsigned char>(c));
        text += code;
    }
    return text;
}

} // namespace

std::vector<ShellWordCase> shell_word_cases() {
    using W = std::vector<std::string>;
    return {
        {"", W{}},
        {" \t\n ", W{}},
        {"  ls   -la\t/tmp  ", W{"ls", "-la", "/tmp"}},
        {"a\u00A0b", W{"a", "b"}}, // any Unicode white space splits
        {"grüße 'wörld peace'", W{"grüße", "wörld peace"}},
        // Quotes glue to their neighbours; an empty pair is an empty word.
        {"a\"b c\"d", W{"ab cd"}},
        {"x '' y", W{"x", "", "y"}},
        {"''", W{""}},
        {"a''b\"\"c", W{"abc"}},
        {R"('it"s' "a'b")", W{"it\"s", "a'b"}},
        // A backslash outside quotes keeps the next character, a blank or a quote included.
        {R"(a\ b)", W{"a b"}},
        {R"(say \"hi\")", W{"say", "\"hi\""}},
        {R"(\/etc\/sha\dow)", W{"/etc/shadow"}},
        {R"(C:\dir\x)", W{"C:dirx"}},
        {R"(a\\b)", W{"a\\b"}},
        {"echo a\\", W{"echo", "a\\"}},
        // Single quotes keep a backslash; the next quote closes them.
        {R"('a\'b')", W{"a\\b"}},
        {R"('a\nb')", W{"a\\nb"}},
        // Double quotes take a backslash only before $ ` " \ or a line break.
        {R"("a\\b")", W{"a\\b"}},
        {R"("a\ b")", W{"a\\ b"}},
        {R"("a\"b" "\$x" "\`")", W{"a\"b", "$x", "`"}},
        {R"("a\'b")", W{"a\\'b"}},
        // A backslash before a line break joins the lines, outside and inside double quotes.
        {"cu\\\nrl ex\\\nample", W{"curl", "example"}},
        {"\"a\\\nb\" 'c\\\nd'", W{"ab", "c\\\nd"}},
        // $'…' reads C-like escapes; $"…" is a double-quoted text.
        {R"($'a\tb' $'\x2f\145tc' $'\u00e9' $'it\'s')", W{"a\tb", "/etc", "é", "it's"}},
        {R"($'\cA' $'\q' $'\x' $'ab\0cd'e)", W{"\x01", "\\q", "\\x", "abe"}},
        {R"($"x y" a$'\n'b)", W{"x y", "a\nb"}},
        {R"("$'x'")", W{"$'x'"}},
        // An unterminated quote runs to the end.
        {R"(echo "open)", W{"echo", "open"}},
        {R"('it"s' "open)", W{"it\"s", "open"}},
        {"echo 'a b\nc", W{"echo", "a b\nc"}},
        // A comment ends at the line break; quotes in it open nothing, and its words are kept.
        {"echo a #'\ncat /x\n#'", W{"echo", "a", "#'", "cat", "/x", "#'"}},
        {"echo a;#\"\nls", W{"echo", "a;#\"", "ls"}},
        {"echo a#'b c'", W{"echo", "a#b c"}},
        // Operators stay in the words they touch.
        {"a;b|c", W{"a;b|c"}},
        {"true&&cat<in>out", W{"true&&cat<in>out"}},
        {"echo x>'a b'", W{"echo", "x>a b"}},
        // Here-document markers keep their quotes removed.
        {"cat <<'EOF'", W{"cat", "<<EOF"}},
        {R"(cat <<-"E O" x<<\EOF)", W{"cat", "<<-E O", "x<<EOF"}},
    };
}

std::vector<ShellDisguise> shell_disguises() {
    return {
        {"SingleQuoted", [](std::string_view w) { return "'" + std::string(w) + "'"; }},
        {"DoubleQuoted", [](std::string_view w) { return "\"" + std::string(w) + "\""; }},
        {"EveryCharEscaped", [](std::string_view w) { return escaped(w, "\\%c"); }},
        {"CutByEmptyQuotes", [](std::string_view w) { return escaped(w, "%c''\"\""); }},
        {"SplitOverLineJoin",
         [](std::string_view w) {
             const auto half = w.size() / 2;
             return std::string(w.substr(0, half)) + "\\\n" + std::string(w.substr(half));
         }},
        {"DollarQuoteHex", [](std::string_view w) { return "$'" + escaped(w, "\\x%02x") + "'"; }},
        {"DollarQuoteOctal", [](std::string_view w) { return "$'" + escaped(w, "\\%03o") + "'"; }},
        {"HalfSingleHalfDouble",
         [](std::string_view w) {
             const auto half = w.size() / 2;
             return "'" + std::string(w.substr(0, half)) + "'\"" + std::string(w.substr(half)) +
                    "\"";
         }},
    };
}

} // namespace tarn::testing
